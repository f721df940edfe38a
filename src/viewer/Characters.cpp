/*
 * Draws the game's agents, dead bodies and animals as posed figures. gather drives it: for each
 * object it accepts it finds or starts a Track, works out the look while the track is new, fills a
 * pose from the game state and hands both to emit, which appends the solids and records what was
 * drawn in seen_. Tracks carry look, smoothed speed and stride between frames. A living track that
 * a call does not visit moves to gone_ until the next call, where a body can inherit it, so bodies
 * must be handled before gone_ is refilled. Banners come last and are not recorded in seen_.
 */
#include "viewer/Characters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/CharacterSpecs.h"
#include "npc/AI.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/kit/npc/NpcDamageReceiver.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Image.h"
#include "tools/BossFightController.h"
#include "tools/DragObjects.h"
#include "tools/ObjectPickAble.h"
#include "viewer/WorldScene.h"

namespace vm::viewer {

namespace {

/// The live template a character was made from: its dead body's template names it.
const SceneObject* templateOf(const SceneObject& o) {
    // Any missing link in the chain falls through to `o` itself, so the result is never null and
    // callers may dereference it.
    if (const auto* d = o.get<NpcDamageReceiver>())
        if (const SceneObject* body = d->deadReplacement.get())
            if (const auto* r = body->get<BodyRemoval>())
                if (const SceneObject* live = r->liveObject.get()) return live;
    return &o;
}

// The collider's own size, without the node's scale; walk and emit multiply that in. The floors
// keep a zero-sized collider from giving a figure of no height, and an object with none of the
// three shapes counts as 1.8 m.
float standingHeight(const SceneObject& o) {
    if (const auto* cap = o.get<CapsuleCollider>()) return std::max(0.2f, cap->height);
    if (const auto* s = o.get<SphereCollider>()) return std::max(0.1f, s->radius * 2.f);
    if (const auto* b = o.get<BoxCollider>()) return std::max(0.1f, b->size.y);
    return 1.8f;
}

/// A small number of its own for each character, so a crowd does not breathe as one.
float offsetOf(const void* p) {
    // The low four bits are dropped because aligned objects tend to share them. The result lies
    // between 0 and about 728 seconds and stays the same as long as the object stays at its
    // address, so its motion does not jump.
    const auto v = reinterpret_cast<uintptr_t>(p);
    return float((v >> 4) % 997) * 0.731f;
}

// The tag alone is not enough: anything tagged so beneath an agent or the player belongs to that
// figure and must not be drawn again as an animal.
bool isAnimal(const SceneObject& o) {
    return o.compareTag("Flesh") && !o.getInParent<NpcAgent>(true) && !o.getInParent<PlayerController>(true);
}

// A body counts only if the live template it names has an agent, so the remains of anything else
// are left out.
bool isCharacterBody(const SceneObject& o) {
    const auto* r = o.getInParent<BodyRemoval>(true);
    const SceneObject* live = r ? r->liveObject.get() : nullptr;
    return live && live->get<NpcAgent>();
}

CharacterLook animalLook(const SceneObject& o) {
    CharacterLook l;
    l.height = standingHeight(o);
    // The collider decides the kind: a sphere without a capsule is a rabbit, otherwise height
    // splits the rest at 1.3 m. A box 1.2 m tall gives a boar; an object with no known collider
    // gets the 1.8 m default and so a deer.
    if (o.get<SphereCollider>() && !o.get<CapsuleCollider>()) {
        l.build = CharacterLook::Build::Rabbit;
        l.uniform = {0.60f, 0.56f, 0.50f, 1.f};
    } else if (l.height >= 1.3f) {
        l.build = CharacterLook::Build::Deer;
        l.uniform = {0.62f, 0.43f, 0.25f, 1.f};
    } else {
        l.build = CharacterLook::Build::Boar;
        l.uniform = {0.30f, 0.24f, 0.20f, 1.f};
    }
    return l;
}

/// Whether `o` is one of the boss fight's summoned allies or its boss.
void bossRoles(const Engine& engine, const SceneObject& o, bool& ally, bool& boss) {
    ally = boss = false;
    for (const BossFightController* b : engine.findAll<BossFightController>(true)) {
        for (const Ref<SceneObject>& a : b->summonedAllies())
            if (a.get() == &o) ally = true;
        // An ally must be the listed object itself, but the boss may also sit below its listed
        // root, so descendants match too.
        for (const Ref<SceneObject>& root : b->boss)
            if (const SceneObject* r = root.get(); r && (r == &o || o.node().isChildOf(r->node()))) boss = true;
    }
}

Color colourOf(int faction) { return factionColour(faction); }

}  // namespace

// Height and girth come from the object itself, while gun, toughness and side are read from its
// live template.
CharacterLook characterLookOf(const SceneObject& o, int faction) {
    CharacterLook l;
    const SceneObject& t = *templateOf(o);
    l.height = standingHeight(o);
    l.uniform = colourOf(faction);
    const auto* gun = t.getInChild<NpcGun>(true);
    l.gun = gun ? gunShapeOf(*gun) : GunShape{};
    const auto* receiver = t.get<NpcDamageReceiver>();
    // Without a receiver the toughness is 100, below both the 300 for plates and the 400 for
    // horns.
    const float toughness = receiver ? receiver->hitPoints : 100.f;
    const auto* ai = t.get<NpcAgent>();
    // The gear follows the template's side, not the `faction` passed in, which only colours the
    // clothes. A character that changes sides therefore keeps its headgear and pack.
    const int side = ai ? ai->faction() : faction;
    // Capsule radius over height at which a soldier's bulk comes out as 1. A radius of 0.5 on a
    // height of 1.8 gives 0.278, so a soldier's bulk is about 1.25 and a mutant's about 1.38.
    float ratio = 0.222f;
    if (const auto* cap = o.get<CapsuleCollider>(); cap && cap->height > 0.f) ratio = cap->radius / cap->height;
    if (l.gun.kind == GunShape::Kind::None) {
        // Fights with its hands: a mutant, bulkier, horned when it is one of the tough ones.
        l.build = CharacterLook::Build::Mutant;
        l.bulk = std::clamp(ratio / 0.222f, 1.f, 1.4f) * 1.1f;
        l.headgear = toughness >= 400.f ? CharacterLook::Headgear::Horns : CharacterLook::Headgear::None;
        return l;
    }
    l.build = CharacterLook::Build::Soldier;
    l.bulk = std::clamp(ratio / 0.222f, 0.9f, 1.3f);
    // Each side has its own gear: the player's side helmets and packs, the raiders masks and caps;
    // the sturdier soldiers wear plates.
    l.headgear = side == 1 ? CharacterLook::Headgear::Helmet : side == 2 ? CharacterLook::Headgear::Bandana : CharacterLook::Headgear::Cap;
    l.backpack = side == 1;
    l.armour = toughness >= 300.f;
    return l;
}

// `focal` is the height in pixels of one metre seen from one metre away. With a view 1080 high and
// a field of 60 degrees it is about 935, so a 1.8 m figure at 20 m stands about 84 pixels tall.
// The distance floor avoids dividing by zero when the camera is at the feet.
float Characters::pixelsTall(const ViewCamera& view, Vec3 at, float height) {
    const float focal = float(view.height) * 0.5f / std::tan(view.fieldOfView * 0.5f * kDeg2Rad);
    const float dist = std::max(0.01f, (at - view.position).length());
    return height * focal / dist;
}

// Shares its tests for animals and bodies with gather, so a change to what gather draws belongs in
// those helpers, where both see it.
bool Characters::drawsItself(const SceneObject& o) {
    return o.getInParent<NpcAgent>(true) || isAnimal(o) || isCharacterBody(o);
}

// Finds or creates the track and stamps it with the current frame, which keeps it from being
// dropped at the end of gather. When `fresh` comes back true the caller has to fill in the look,
// since only position and times are set here.
Characters::Track& Characters::track(const SceneObject& o, double now, bool& fresh) {
    auto [it, inserted] = tracks_.try_emplace(o.life());
    Track& t = it->second;
    fresh = inserted;
    if (inserted) {
        t.object = const_cast<SceneObject*>(&o);
        t.lastPosition = o.node().position();
        t.lastTime = now;
        // For a body this is the moment its fall is timed from.
        t.firstSeen = now;
    }
    t.frame = frame_;
    return t;
}

// Needs the track's look and scale set beforehand, as both go into the step length. On a new track
// the time difference is zero, so nothing moves until the next frame.
void Characters::walk(Track& t, Vec3 position, double now) {
    // The stride advances with the ground covered (across, not up and down), so a paused game, a
    // frozen character and one standing still all keep their feet where they are.
    Vec3 d = position - t.lastPosition;
    d.y = 0.f;
    const float dist = d.length();
    const float dt = float(now - t.lastTime);
    // Speed and stride are kept as they were; only the reference point moves, so walking resumes
    // from the same phase.
    if (dist > 3.f) {
        // A jump (a teleport, a respawn): no stride through the air.
        t.lastPosition = position, t.lastTime = now;
        return;
    }
    // With no time passed the last position is left alone too, so ground covered meanwhile is
    // counted once the clock moves again.
    if (dt > 0.f) {
        const float speed = dist / dt;
        const float k = std::min(1.f, dt * 10.f);  // a tenth of a second to follow a change of pace
        // At a step of 0.02 s, k is 0.2, so going from rest to 4 m/s shows 0.8 after one frame.
        // The cap at 1 stops a long frame from overshooting.
        t.speed += (speed - t.speed) * k;
        // Speed is divided by scale so that a large character does not seem to run at a walk. The
        // blend starts at 1.6 and is full at 4.1; 2.85 gives 0.5. The same formula sets the run in
        // the agents' pose, so keep the two alike.
        const float run = clamp01((t.speed / std::max(t.scale, 0.1f) - 1.6f) / 2.5f);
        t.stride += dist / std::max(0.05f, strideMetres(t.look.height * t.scale, run)) * 2.f * kPi;
        // Wrapping by whole cycles leaves the pose unchanged and keeps the float from growing
        // until small steps are lost to rounding.
        if (t.stride > 1000.f * kPi) t.stride = std::fmod(t.stride, 2.f * kPi);
        t.lastPosition = position, t.lastTime = now;
    }
}

// The pose is taken by value because the detail flags are set here, from the size on screen.
// Without a view both stay as the caller left them. The largest axis of the scale serves for
// measuring, but the figure is placed with the full vector.
void Characters::emit(const Track& t, CharacterPose pose, const Placement& node, Vec3 scale, const ViewCamera* view,
                      std::vector<Solid>& out) {
    const Vec3 at = node.position();
    const float s = std::max({scale.x, scale.y, scale.z});
    if (view) {
        const float tall = pixelsTall(*view, at, t.look.height * s);
        pose.coarse = tall < kCoarsePixels, pose.tiny = tall < kTinyPixels;
    }
    // The living are turned only about the vertical, so a tilted node still gives an upright
    // figure: a forward of (1, 0, 0) gives 90 degrees. A body keeps its node's full rotation.
    const Quat heading = t.dead ? node.rotation() : Quat::axisAngle(Vec3::up(), std::atan2((node.rotation() * Vec3::forward()).x,
                                                                                          (node.rotation() * Vec3::forward()).z) * kRad2Deg);
    CharacterSeen seen;
    seen.object = t.object;
    seen.look = t.look;
    seen.pose = pose;
    seen.scale = s;
    seen.dead = t.dead;
    addCharacter(t.look, pose, Mat4::trs(at, heading, scale), out, &seen.points);
    // A video-unlocked character's glow, while its glow object is on: a soft shell of its colour.
    const SceneObject* glow = t.glow.get();
    if (const Image* img = glow && glow->activeInHierarchy() ? glow->get<Image>() : nullptr) {
        Solid shell;
        const float h = t.look.height * s;
        shell.mesh = Solid::Mesh::Capsule;
        shell.radius = 0.22f * h;
        // Half the height less the radius, so that the shell with its round ends is as tall as the
        // figure. At 1.8 m the radius is 0.396, the half length 0.504 and the centre 0.936 above
        // the feet.
        shell.halfLength = std::max(0.f, h * 0.5f - shell.radius);
        shell.model = Mat4::trs(at + Vec3{0, h * 0.52f, 0}, Quat{}, Vec3::one());
        shell.color = img->color;
        // The opacity pulses between 0.2 and 0.4 about once a second, and never exceeds the
        // image's own.
        shell.color.a = std::min(shell.color.a, 0.3f + 0.1f * std::sin(pose.time * 6.f));
        shell.emissive = 1.f;
        out.push_back(shell);
    }
    seen_.push_back(std::move(seen));
}

void Characters::gather(const Engine& engine, const ViewCamera* view, std::vector<Solid>& out) {
    // Advancing the number first makes the stamps of the last call stale, which is how tracks not
    // visited in this one are recognised at the end.
    ++frame_;
    seen_.clear();
    const double now = engine.gameTime();
    // The one the grab laser holds.
    const SceneObject* carried = nullptr;
    for (const DragObjects* d : engine.findAll<DragObjects>())
        if (const ObjectPickAble* held = d->held()) carried = &held->object();

    for (const NpcAgent* npc : engine.findAll<NpcAgent>()) {
        if (!npc->enabled()) continue;
        const SceneObject& o = npc->object();
        // An agent that is not an AI keeps the pose's defaults: not aiming or frozen, and no
        // recent shot or hit.
        const AI* ai = dynamic_cast<const AI*>(npc);
        bool fresh = false;
        Track& t = track(o, now, fresh);
        // Signs are dropped so that a mirrored node neither flips the figure nor yields a negative
        // size.
        const Vec3 scale{std::fabs(o.node().lossyScale().x), std::fabs(o.node().lossyScale().y), std::fabs(o.node().lossyScale().z)};
        if (fresh) {
            // Worked out once per track, since it searches components and boss fights; afterwards
            // only the colour is refreshed.
            t.look = characterLookOf(o, npc->faction());
            bool boss = false;
            bossRoles(engine, o, t.look.ally, boss);
            if (boss) t.look.headgear = CharacterLook::Headgear::Crown;  // the boss: a crown over its horns
            if (const auto* specs = o.get<CharacterSpecs>()) t.glow = specs->glowParticles;
        }
        t.look.uniform = colourOf(npc->faction());  // a hunter turns to the raiders' side
        t.scale = std::max({scale.x, scale.y, scale.z});
        walk(t, o.node().position(), now);

        CharacterPose pose;
        pose.time = float(now) + offsetOf(t.object.get());
        pose.stride = t.stride;
        // Full stride is reached at 1.2 m/s for a character of scale 1, so 0.6 m/s gives 0.5; at
        // scale 2 it takes 2.4 m/s.
        pose.gait = clamp01(t.speed / std::max(0.1f, 1.2f * t.scale));
        pose.run = clamp01((t.speed / std::max(t.scale, 0.1f) - 1.6f) / 2.5f);
        pose.carried = &o == carried;
        if (ai) {
            const Animator* anim = ai->AnimatorComponent.get();
            const int state = anim ? anim->getInteger("AnimState") : 0;
            const NpcGun* gun = ai->NPCAttackComponent.get();
            pose.aiming = state == 3 && !pose.carried;
            if (gun) pose.sinceShot = float(now) - gun->lastFireTime;
            pose.sinceHit = float(now) - ai->attackedTime;
            pose.frozen = ai->isFrozen();
            if (pose.aiming) {
                // The pitch is measured from three quarters of the height, 1.35 m up on a 1.8 m
                // figure. A target 2 m above that point and 10 m away across the ground gives
                // about 11 degrees.
                const Vec3 from = o.node().position() + Vec3{0, t.look.height * t.scale * 0.75f, 0};
                const Vec3 to = ai->aimPoint() - from;
                pose.aimPitch = std::atan2(to.y, std::sqrt(to.x * to.x + to.z * to.z)) * kRad2Deg;
            }
        }
        emit(t, pose, o.node(), scale, view, out);
    }

    // The bodies: each falls as the character that died where it lies, at that one's size.
    for (const BodyRemoval* r : engine.findAll<BodyRemoval>()) {
        const SceneObject& o = r->object();
        if (!isCharacterBody(o)) continue;
        bool fresh = false;
        Track& t = track(o, now, fresh);
        if (fresh) {
            t.dead = true;
            const Vec3 at = o.node().position();
            // A body is paired with its character by place alone: a living track that the previous
            // call found gone, last seen within 5 cm.
            auto match = std::find_if(gone_.begin(), gone_.end(), [&](const Track& g) { return !g.dead && distance(g.lastPosition, at) < 0.05f; });
            if (match != gone_.end()) {
                t.look = match->look, t.scale = match->scale, t.stride = match->stride;
                // Removed once taken, so two bodies on one spot do not share a look. The fields
                // are copied first because erasing invalidates `match`.
                gone_.erase(match);
            } else {
                // With no match the look comes from the template, at scale 1.
                const SceneObject* live = r->liveObject.get();
                const NpcAgent* agent = live ? live->get<NpcAgent>() : nullptr;
                t.look = characterLookOf(*live, agent ? agent->faction() : 0);
                t.scale = 1.f;
            }
        }
        CharacterPose pose;
        pose.time = float(now) + offsetOf(t.object.get());
        // walk is not called for bodies, so the legs keep the phase they had at death.
        pose.stride = t.stride;
        pose.sinceDeath = float(now - t.firstSeen);
        emit(t, pose, o.node(), Vec3{t.scale, t.scale, t.scale}, view, out);
    }

    // The animals of the forest.
    for (const Collider* c : engine.findAll<Collider>()) {
        if (!c->enabled() || c->isTrigger) continue;
        const SceneObject& o = c->object();
        if (!isAnimal(o)) continue;
        // Must come before track, which would stamp the entry and make the first collider look
        // like a repeat. Without it an animal with three colliders would be drawn three times.
        if (auto it = tracks_.find(o.life()); it != tracks_.end() && it->second.frame == frame_) continue;  // one of its other colliders
        bool fresh = false;
        Track& t = track(o, now, fresh);
        if (fresh) t.look = animalLook(o);
        const Vec3 ls = o.node().lossyScale();
        const Vec3 scale{std::fabs(ls.x), std::fabs(ls.y), std::fabs(ls.z)};
        t.scale = std::max({scale.x, scale.y, scale.z});
        walk(t, o.node().position(), now);
        CharacterPose pose;
        pose.time = float(now) + offsetOf(t.object.get());
        pose.stride = t.stride;
        pose.gait = clamp01(t.speed / std::max(0.1f, 1.2f * t.scale));
        pose.carried = &o == carried;
        emit(t, pose, o.node(), scale, view, out);
    }

    // Who went this frame: their bodies (next frame at the latest) take their looks.
    gone_.clear();
    // An old stamp means the object was not visited in this call, either because it is gone or
    // because its agent is disabled; if it comes back it starts a new track. Tracks of bodies are
    // simply dropped, as nothing inherits from them.
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        if (it->second.frame != frame_) {
            if (!it->second.dead) gone_.push_back(std::move(it->second));
            it = tracks_.erase(it);
        } else {
            ++it;
        }
    }
    addBanners(engine, out);
}

void Characters::addBanners(const Engine& engine, std::vector<Solid>& out) {
    // The boss's banner: a cloth in its image's colour, hung from a gold bar, turned to the player.
    for (const BossFightController* b : engine.findAll<BossFightController>(true))
        for (const Ref<SceneObject>& root : b->boss) {
            const SceneObject* r = root.get();
            // The search takes in more than the active fights, so an inactive boss is ruled out
            // here and shows no banner.
            if (!r || !r->activeInHierarchy()) continue;
            for (const Image* img : r->getInChildren<Image>()) {
                if (img->object().getInParent<NpcAgent>()) continue;  // a character's own glow
                const Placement& n = img->object().node();
                const Vec3 at = n.position();
                const Vec3 fwd = n.forward(), right = n.right();
                Color cloth = img->color;
                // The cloth is solid whatever the image's opacity; only its hue is used.
                cloth.a = 1.f;
                Solid bar = bone(at + Vec3{0, 0.9f, 0} - right * 1.7f, at + Vec3{0, 0.9f, 0} + right * 1.7f, 0.12f, 0.12f, {1.f, 0.8f, 0.25f, 1.f}, fwd);
                bar.emissive = 0.3f;
                out.push_back(bar);
                out.push_back(bone(at + Vec3{0, 0.85f, 0}, at + Vec3{0, -1.1f, 0}, 3.f, 0.05f, cloth, right));
                // Slightly wider and thicker than the cloth, 3.02 by 0.07 against 3 by 0.05, so it
                // stands 1 cm proud on each side and their faces do not flicker in the same plane.
                Solid stripe = bone(at + Vec3{0, 0.1f, 0}, at + Vec3{0, -0.3f, 0}, 3.02f, 0.07f, {1.f, 0.8f, 0.25f, 1.f}, right);
                stripe.emissive = 0.3f;
                out.push_back(stripe);
            }
        }
}

}  // namespace vm::viewer
