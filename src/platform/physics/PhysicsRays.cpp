// Ray queries and the ray batch. A ray is clipped to the world's bounds, walks Bullet's broadphase
// trees on a stack of its own (so rays can be cast side by side) and tests each candidate collider in
// closed form. Rays asked for during a routine step are gathered and cast together at its end, on
// several threads when there are enough of them, and delivered on the main thread in the order
// asked.
#include <cmath>

#include "platform/core/JobPool.h"
#include "platform/physics/PhysicsInternal.h"

namespace vm {

using namespace physics_detail;

/// Walks the broadphase along a ray and tests each candidate collider exactly.
struct PhysicsOps::RayVisitor : btBroadphaseRayCallback {
    const W& w;
    uint32_t mask;
    Vec3 origin, dir;
    float length;
    std::vector<RayHit>* all;  // every hit, or only the closest when null
    RayHit best;
    bool found = false;

    RayVisitor(const W& world, uint32_t m, Vec3 o, Vec3 d, float len, std::vector<RayHit>* out)
        : w(world), mask(m), origin(o), dir(d), length(len), all(out) {
        best.distance = len;
        const float dd[3] = {d.x, d.y, d.z};
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] = dd[i] == 0.f ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dd[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0;
        }
        m_lambda_max = len;
    }

    bool process(const btBroadphaseProxy* proxy) override {
        // Only this service adds objects to its world, so every candidate is one of ours.
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        float limit = all ? length : best.distance;
        forEachCollider(w, *o, [&](int, const CRec& r) {
            if (!((mask >> (r.object->layer() & 31)) & 1u)) return;
            float t;
            Vec3 n;
            if (!physics::rayEnter(placed(r, *o), origin, dir, limit, t, n)) return;
            RayHit h{origin + dir * t, n, t, r.collider};
            if (all) {
                all->push_back(h);
            } else {
                best = h;
                limit = t;
                found = true;
            }
        });
        return true;
    }
};

namespace {
/// Hands each broadphase leaf the ray reaches to the visitor.
struct LeafVisitor : btDbvt::ICollide {
    btBroadphaseRayCallback& visitor;
    explicit LeafVisitor(btBroadphaseRayCallback& v) : visitor(v) {}
    void Process(const btDbvtNode* leaf) override { visitor.process(static_cast<const btDbvtProxy*>(leaf->data)); }
};
}  // namespace

/// Walks both broadphase trees along the ray (as the broadphase's own ray test does), on `stack`.
static void walkBroadphase(const btDbvtBroadphase& bp, Vec3 from, Vec3 to, btBroadphaseRayCallback& visitor,
                           btAlignedObjectArray<const btDbvtNode*>& stack) {
    LeafVisitor leaves(visitor);
    const btVector3 a = toBt(from), b = toBt(to), none(0, 0, 0);
    for (const btDbvt& tree : bp.m_sets)
        tree.rayTestInternal(tree.m_root, a, b, visitor.m_rayDirectionInverse, visitor.m_signs, visitor.m_lambda_max, none,
                             none, stack, leaves);
}

// ---- queries -----------------------------------------------------------------------------------

namespace {

/// Clips a ray to the world's bounds, so an endless ray keeps float precision; false when it
/// cannot hit anything.
bool clipRay(const btDbvtBroadphase& bp, Vec3 origin, Vec3 dir, float maxDistance, float& length) {
    btVector3 mn, mx;
    bp.getBroadphaseAabb(mn, mx);
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float t0 = 0.f, t1 = std::isfinite(maxDistance) ? maxDistance : Physics::kInfinity;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    for (int i = 0; i < 3; ++i) {
        float lo = float(mn[i]), hi = float(mx[i]);
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < lo || o[i] > hi) return false;
            continue;
        }
        float inv = 1.f / d[i];
        float a = (lo - o[i]) * inv, b = (hi - o[i]) * inv;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    length = t1;
    return length > 0.f;
}

}  // namespace

bool PhysicsOps::castRay(const W& w, const RayRequest& q, RayHit* closest, std::vector<RayHit>* all,
                         btAlignedObjectArray<const btDbvtNode*>& stack) {
    if (all) all->clear();
    const Vec3 dir = q.direction.normalized();
    float length = 0.f;
    if (dir.sqrLength() == 0.f || q.maxDistance <= 0.f || w.colliderCount == 0) return false;
    if (!clipRay(w.broadphase, q.origin, dir, q.maxDistance, length)) return false;
    RayVisitor visit(w, q.mask.bits, q.origin, dir, length, closest ? nullptr : all);
    walkBroadphase(w.broadphase, q.origin, q.origin + dir * length, visit, stack);
    if (closest) {
        if (visit.found) *closest = visit.best;
        return visit.found;
    }
    if (all->size() > 1) {
        std::sort(all->begin(), all->end(), [&](const RayHit& a, const RayHit& b) {
            if (a.distance != b.distance) return a.distance < b.distance;
            return w.colliders[size_t(a.collider->slot_)].serial < w.colliders[size_t(b.collider->slot_)].serial;
        });
    }
    return !all->empty();
}

bool Physics::raycast(Vec3 origin, Vec3 direction, RayHit& hit, float maxDistance, LayerMask mask) const {
    World& w = *w_;
    PhysicsOps::flush(w);
    return PhysicsOps::castRay(w, {origin, direction, maxDistance, mask, false}, &hit, nullptr, w.rayStacks[0]);
}

size_t Physics::raycastAll(Vec3 origin, Vec3 direction, std::vector<RayHit>& out, float maxDistance,
                           LayerMask mask) const {
    World& w = *w_;
    PhysicsOps::flush(w);
    PhysicsOps::castRay(w, {origin, direction, maxDistance, mask, true}, nullptr, &out, w.rayStacks[0]);
    return out.size();
}

// ---- the ray batch -------------------------------------------------------------------------------

namespace {
/// A batched ray's hits: the closest alone, or all of them.
void castOne(const Physics::World& w, const RayRequest& q, std::vector<RayHit>& out,
             btAlignedObjectArray<const btDbvtNode*>& stack) {
    if (q.allHits) {
        PhysicsOps::castRay(w, q, nullptr, &out, stack);
        return;
    }
    out.clear();
    RayHit hit;
    if (PhysicsOps::castRay(w, q, &hit, nullptr, stack)) out.push_back(hit);
}
}  // namespace

void Physics::castInBatch(const RayRequest& ray, RayDelivery deliver) {
    World& w = *w_;
    if (!batchOpen()) {
        std::vector<RayHit> hits;
        PhysicsOps::flush(w);
        castOne(w, ray, hits, w.rayStacks[0]);
        if (deliver) deliver(hits);
        return;
    }
    w.pendingRays.push_back({ray, std::move(deliver)});
}

void Physics::setRayBatching(bool on) { w_->batching = on; }

bool Physics::batchOpen() const { return w_->batching && engine_->inRoutineStep(); }

Physics::RayBatchStats Physics::rayBatchStats() const { return w_->batchStats; }

void Physics::onRoutineStepEnd() {
    World& w = *w_;
    JobPool& jobs = engine_->jobs();
    // Deliveries may ask for more rays (a routine that saw its target starts its attack, which
    // looks again): those make the next batch, until none is left.
    while (!w.pendingRays.empty()) {
        std::vector<World::PendingRay> batch = std::move(w.pendingRays);
        w.pendingRays.clear();
        PhysicsOps::flush(w);  // once for the whole batch
        if (w.rayResults.size() < batch.size()) w.rayResults.resize(batch.size());
        if (w.rayStacks.size() < size_t(jobs.threads())) w.rayStacks.resize(size_t(jobs.threads()));
        const int n = int(batch.size());
        const World& world = w;
        auto castSome = [&](int begin, int end, int worker) {
            for (int i = begin; i < end; ++i)
                castOne(world, batch[size_t(i)].ray, w.rayResults[size_t(i)], w.rayStacks[size_t(worker)]);
        };
        if (n >= kParallelRaysFrom) jobs.parallelFor(n, kRaysPerJob, castSome);
        else castSome(0, n, 0);
        ++w.batchStats.batches;
        w.batchStats.rays += uint64_t(n);
        // Delivered on this thread in the order asked, so what follows does not depend on threads.
        for (int i = 0; i < n; ++i)
            if (batch[size_t(i)].deliver) batch[size_t(i)].deliver(w.rayResults[size_t(i)]);
    }
}

std::vector<RayHit> Physics::raycastAll(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask) const {
    std::vector<RayHit> out;
    raycastAll(origin, direction, out, maxDistance, mask);
    return out;
}

bool Physics::linecast(Vec3 from, Vec3 to, RayHit& hit, LayerMask mask) const {
    Vec3 d = to - from;
    float len = d.length();
    if (len < 1e-6f) return false;
    return raycast(from, d / len, hit, len, mask);
}

}  // namespace vm