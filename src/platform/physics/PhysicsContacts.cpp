// Contacts, volumes and ignored pairs. The broadphase filter keeps pairs out that can never push or
// report; pairs with a trigger skip Bullet's contact generation and are measured in closed form
// (Geometry.h), solid pairs use Bullet's manifolds. After the step, new and ended pairs become
// calls, made through weak references so that a call may destroy anything. Ignored pairs hold
// across disabling either side and wait while a side is out of the world.
#include "platform/physics/PhysicsInternal.h"

namespace vm {

using namespace physics_detail;

namespace {

/// A new contact counts once the surfaces are this close (metres); it lasts while the world keeps
/// any contact point for the pair (up to its breaking distance of about 2 cm).
constexpr float kTouchSlop = 0.002f;
/// A volume overlap starts when the shapes touch and ends only once they are this far apart
/// (metres), so something resting on a volume's boundary does not flicker in and out.
constexpr float kVolumeExitGap = 0.01f;

}  // namespace

void Physics::World::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
    auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const btCollisionShape* s0 = o0->getCollisionShape();
    auto* w = s0 ? static_cast<World*>(s0->getUserPointer()) : nullptr;
    bool volume = !o0->hasContactResponse() || !o1->hasContactResponse();
    if (volume && w && PhysicsOps::ours(*w, o1)) PhysicsOps::checkVolumes(*w, *o0, *o1);
    else btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

// ---- pairs and events ----------------------------------------------------------------------------

void PhysicsOps::checkVolumes(W& w, const btCollisionObject& o0, const btCollisionObject& o1) {
    bool unchanged = !o0.isActive() && !o1.isActive();
    forEachCollider(w, o0, [&](int c0, const CRec& r0) {
        forEachCollider(w, o1, [&](int c1, const CRec& r1) {
            if (!r0.config.trigger && !r1.config.trigger) return;  // a body's solid part
            if (r0.ignores && r1.ignores && w.ignored.count(pairKey(c0, c1))) return;
            float sep = unchanged ? 0.f : physics::separation(placed(r0, o0), placed(r1, o1));
            w.volumeChecks.push_back({c0, c1, sep, unchanged});
        });
    });
}

void PhysicsOps::scan(W& w) {
    const uint64_t step = w.steps;
    int n = w.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        int np = m->getNumContacts();
        if (np == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (!ours(w, o0) || !ours(w, o1)) continue;
        for (int j = 0; j < np; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            int c0 = colliderOf(o0, p.m_index0), c1 = colliderOf(o1, p.m_index1);
            if (c0 < 0 || c1 < 0 || c0 == c1) continue;
            // Points of one collider pair follow each other; handle the pair at its first point.
            if (j > 0) {
                const btManifoldPoint& q = m->getContactPoint(j - 1);
                if (colliderOf(o0, q.m_index0) == c0 && colliderOf(o1, q.m_index1) == c1) continue;
            }
            touchPair(w, m, c0, c1, step);
        }
    }
    // Volume pairs: an overlap starts on touching and lasts until the shapes are clearly apart.
    for (const W::VolumeCheck& v : w.volumeChecks) {
        uint64_t key = pairKey(v.a, v.b) | kTriggerPairBit;
        auto it = w.pairs.find(key);
        if (it != w.pairs.end()) {
            if (v.unchanged || v.separation <= kVolumeExitGap) it->second.seenStep = step;
            continue;
        }
        if (v.unchanged || v.separation > 0.f) continue;
        W::PairState st;
        st.a = std::min(v.a, v.b);
        st.b = std::max(v.a, v.b);
        st.seenStep = step;
        w.pairs.emplace(key, st);
        ++w.colliders[size_t(v.a)].pairs;
        ++w.colliders[size_t(v.b)].pairs;
        W::Event e;
        e.kind = W::EventKind::Enter;
        e.key = key;
        e.a = w.colliders[size_t(v.a)].collider;
        e.b = w.colliders[size_t(v.b)].collider;
        e.bodyObjectA = bodyObjectOf(w, v.a);
        e.bodyObjectB = bodyObjectOf(w, v.b);
        w.events.push_back(std::move(e));
    }
    w.volumeChecks.clear();
    // Pairs not seen in this step have ended.
    for (auto it = w.pairs.begin(); it != w.pairs.end();) {
        W::PairState& s = it->second;
        if (s.seenStep == step) {
            ++it;
            continue;
        }
        if ((it->first & kTriggerPairBit) && s.announced) {
            W::Event e{W::EventKind::Exit, it->first, w.colliders[size_t(s.a)].collider,
                       w.colliders[size_t(s.b)].collider, bodyObjectOf(w, s.a), bodyObjectOf(w, s.b), {}, {}, {}};
            w.events.push_back(std::move(e));
        }
        --w.colliders[size_t(s.a)].pairs;
        --w.colliders[size_t(s.b)].pairs;
        it = w.pairs.erase(it);
    }
}

void PhysicsOps::touchPair(W& w, const btPersistentManifold* m, int c0, int c1, uint64_t step) {
    const CRec& r0 = w.colliders[size_t(c0)];
    const CRec& r1 = w.colliders[size_t(c1)];
    if (r0.config.trigger || r1.config.trigger) return;  // volumes are measured, not in manifolds
    uint64_t key = pairKey(c0, c1);
    auto it = w.pairs.find(key);
    if (it != w.pairs.end()) {
        it->second.seenStep = step;
        return;
    }
    // A new pair starts only once the surfaces really meet.
    float closest = 1e30f;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    int np = m->getNumContacts();
    for (int j = 0; j < np; ++j) {
        const btManifoldPoint& p = m->getContactPoint(j);
        if (colliderOf(o0, p.m_index0) == c0 && colliderOf(o1, p.m_index1) == c1)
            closest = std::min(closest, float(p.getDistance()));
    }
    if (closest > kTouchSlop) return;
    W::PairState s;
    s.a = std::min(c0, c1);
    s.b = std::max(c0, c1);
    s.seenStep = step;
    w.pairs.emplace(key, s);
    ++w.colliders[size_t(c0)].pairs;
    ++w.colliders[size_t(c1)].pairs;

    W::Event e;
    e.kind = W::EventKind::Contact;
    e.key = key;
    e.a = r0.collider;
    e.b = r1.collider;
    e.bodyObjectA = bodyObjectOf(w, c0);
    e.bodyObjectB = bodyObjectOf(w, c1);
    for (int j = 0; j < np; ++j) {
        const btManifoldPoint& p = m->getContactPoint(j);
        if (colliderOf(o0, p.m_index0) != c0 || colliderOf(o1, p.m_index1) != c1) continue;
        // Each side is told the point on the other's surface, with the normal towards itself
        // (Bullet's normal points from body 1 towards body 0, i.e. towards c0).
        Vec3 n = toVm(p.m_normalWorldOnB);
        float d = float(p.getDistance());
        e.pointsA.push_back({toVm(p.getPositionWorldOnB()), n, d});
        e.pointsB.push_back({toVm(p.getPositionWorldOnA()), -n, d});
    }
    e.relativeVelocityA = velocityOf(w, c0) - velocityOf(w, c1);
    w.events.push_back(std::move(e));
}

void PhysicsOps::deliverExit(const Ref<Collider>& a, const Ref<Collider>& b, const Ref<SceneObject>& ba,
                        const Ref<SceneObject>& bb) {
    callSide(a, b, ba, "volume-exit", [&](Behaviour& x) {
        if (Collider* o = b.get()) x.onVolumeExit(*o);
    });
    callSide(b, a, bb, "volume-exit", [&](Behaviour& x) {
        if (Collider* o = a.get()) x.onVolumeExit(*o);
    });
}

void PhysicsOps::deliver(W& w) {
    if (w.events.empty()) return;
    std::vector<W::Event> events = std::move(w.events);
    w.events.clear();
    for (W::Event& e : events) {
        if (!e.a || !e.b) continue;
        switch (e.kind) {
            case W::EventKind::Enter: {
                auto it = w.pairs.find(e.key);
                if (it == w.pairs.end() || it->second.announced) continue;  // ended meanwhile
                it->second.announced = true;
                callSide(e.a, e.b, e.bodyObjectA, "volume-enter", [&](Behaviour& x) {
                    if (Collider* o = e.b.get()) x.onVolumeEnter(*o);
                });
                callSide(e.b, e.a, e.bodyObjectB, "volume-enter", [&](Behaviour& x) {
                    if (Collider* o = e.a.get()) x.onVolumeEnter(*o);
                });
                break;
            }
            case W::EventKind::Exit: deliverExit(e.a, e.b, e.bodyObjectA, e.bodyObjectB); break;
            case W::EventKind::Contact: {
                if (!w.pairs.count(e.key)) continue;
                Contact ca{e.a.get(), e.b.get(), e.pointsA, e.relativeVelocityA};
                callSide(e.a, e.b, e.bodyObjectA, "contact", [&](Behaviour& x) {
                    ca.collider = e.a.get();
                    ca.other = e.b.get();
                    x.onContactStart(ca);
                });
                Contact cb{e.b.get(), e.a.get(), std::move(e.pointsB), -e.relativeVelocityA};
                callSide(e.b, e.a, e.bodyObjectB, "contact", [&](Behaviour& x) {
                    cb.collider = e.b.get();
                    cb.other = e.a.get();
                    x.onContactStart(cb);
                });
                break;
            }
        }
    }
}

void PhysicsOps::dropPairs(W& w, int slot, std::vector<W::Event>& exits) {
    CRec& r = w.colliders[size_t(slot)];
    if (r.pairs > 0) {
        for (auto it = w.pairs.begin(); it != w.pairs.end();) {
            W::PairState& s = it->second;
            if (s.a != slot && s.b != slot) {
                ++it;
                continue;
            }
            if ((it->first & kTriggerPairBit) && s.announced && !w.quiet) {
                W::Event e{W::EventKind::Exit, it->first, w.colliders[size_t(s.a)].collider,
                           w.colliders[size_t(s.b)].collider, bodyObjectOf(w, s.a), bodyObjectOf(w, s.b), {}, {}, {}};
                exits.push_back(std::move(e));
            }
            --w.colliders[size_t(s.a)].pairs;
            --w.colliders[size_t(s.b)].pairs;
            it = w.pairs.erase(it);
        }
    }
    if (r.ignores > 0) {
        for (auto it = w.ignored.begin(); it != w.ignored.end();) {
            int a = int(*it >> 32), b = int(*it & 0xffffffffu);
            if (a != slot && b != slot) {
                ++it;
                continue;
            }
            --w.colliders[size_t(a)].ignores;
            --w.colliders[size_t(b)].ignores;
            it = w.ignored.erase(it);
        }
    }
}

void PhysicsOps::reenter(W& w, int slot) {
    CRec& r = w.colliders[size_t(slot)];
    if (r.own) {
        if (auto* rb = btRigidBody::upcast(r.own.get())) {
            int category = r.own->getBroadphaseHandle()->m_collisionFilterGroup;
            w.world.removeRigidBody(rb);
            w.world.addRigidBody(rb, category, maskOf(category));
            rb->activate(true);
        } else {
            int category = r.own->getBroadphaseHandle()->m_collisionFilterGroup;
            w.world.removeCollisionObject(r.own.get());
            w.world.addCollisionObject(r.own.get(), category, maskOf(category));
            wakeStatic(w, slot);
        }
    } else if (r.body >= 0) {
        markCompoundDirty(w, r.body);
    }
}

// ---- collision control -------------------------------------------------------------------------

void Physics::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    World& w = *w_;
    if (&a == &b) return;
    if (a.physics_ != this || b.physics_ != this || a.slot_ < 0 || b.slot_ < 0) {
        // A side is out of the world: the pair waits (or stops waiting) until both are in it.
        auto& dormant = w.dormantIgnores;
        auto same = [&](const std::pair<Ref<Collider>, Ref<Collider>>& p) {
            return (p.first.get() == &a && p.second.get() == &b) || (p.first.get() == &b && p.second.get() == &a);
        };
        dormant.erase(std::remove_if(dormant.begin(), dormant.end(), same), dormant.end());
        if (ignore) dormant.emplace_back(&a, &b);
        return;
    }
    uint64_t key = pairKey(a.slot_, b.slot_);
    bool has = w.ignored.count(key) > 0;
    if (has == ignore) return;
    if (ignore) {
        w.ignored.insert(key);
        ++w.colliders[size_t(a.slot_)].ignores;
        ++w.colliders[size_t(b.slot_)].ignores;
    } else {
        w.ignored.erase(key);
        --w.colliders[size_t(a.slot_)].ignores;
        --w.colliders[size_t(b.slot_)].ignores;
    }
    PhysicsOps::reenter(w, a.slot_);
    PhysicsOps::flush(w);
}

bool Physics::isIgnoringCollision(const Collider& a, const Collider& b) const {
    if (a.physics_ == this && b.physics_ == this && a.slot_ >= 0 && b.slot_ >= 0)
        return w_->ignored.count(pairKey(a.slot_, b.slot_)) > 0;
    for (const auto& [x, y] : w_->dormantIgnores)
        if ((x.get() == &a && y.get() == &b) || (x.get() == &b && y.get() == &a)) return true;
    return false;
}

void Physics::wakeIgnores(const Collider& c) {
    auto& dormant = w_->dormantIgnores;
    for (size_t i = 0; i < dormant.size();) {
        Collider* a = dormant[i].first.get();
        Collider* b = dormant[i].second.get();
        const bool gone = !a || !b;  // a side was destroyed: the pair is over
        const bool back = !gone && (a == &c || b == &c) && a->physics_ == this && b->physics_ == this && a->slot_ >= 0 &&
                          b->slot_ >= 0;
        if (back && w_->ignored.insert(pairKey(a->slot_, b->slot_)).second) {
            ++w_->colliders[size_t(a->slot_)].ignores;
            ++w_->colliders[size_t(b->slot_)].ignores;
        }
        if (gone || back) {
            dormant[i] = std::move(dormant.back());
            dormant.pop_back();
        } else {
            ++i;
        }
    }
}

}  // namespace vm
