// The closed-form ray and overlap tests, checked against Bullet's own iterative ones (convex casts
// for rays, GJK/EPA signed distances for overlaps) on random shapes and rays.
#include <algorithm>
#include <cmath>
#include <random>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "platform/physics/Geometry.h"

namespace vm::physics {
namespace {

// Carries one solid in two forms: size, center and rotation for the closed-form code, bullet for
// Bullet. Both pose() and placed() read the same center and rotation, so the two forms stay in the
// same place.
struct RandomShape {
    ShapeSize size;
    Vec3 center;
    Quat rotation;
    std::unique_ptr<btConvexShape> bullet;

    btTransform pose() const {
        return btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w),
                           btVector3(center.x, center.y, center.z));
    }
    WorldShape placed() const { return placeShape(size, center, rotation); }
};

// The kind must be a ColliderShape value the switch handles; otherwise bullet stays null. Shapes
// depend on how many numbers were drawn from rng before, so an extra draw here changes all later
// cases of a test.
RandomShape randomShape(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<float> u(0.f, 1.f);
    RandomShape s;
    s.size.kind = ColliderShape(kind);
    s.center = {u(rng) * 4.f - 2.f, u(rng) * 4.f - 2.f, u(rng) * 4.f - 2.f};
    s.rotation = Quat::euler(u(rng) * 360.f, u(rng) * 360.f, u(rng) * 360.f);
    switch (s.size.kind) {
        case ColliderShape::Box: {
            s.size.halfExtents = {0.2f + u(rng), 0.2f + u(rng), 0.2f + u(rng)};
            auto box = std::make_unique<btBoxShape>(btVector3(s.size.halfExtents.x, s.size.halfExtents.y, s.size.halfExtents.z));
            box->setMargin(0.f);  // a sharp box, as the closed form has it
            s.bullet = std::move(box);
            break;
        }
        case ColliderShape::Sphere:
            s.size.radius = 0.2f + u(rng);
            s.bullet = std::make_unique<btSphereShape>(s.size.radius);
            break;
        case ColliderShape::Capsule:
            s.size.radius = 0.2f + u(rng) * 0.6f;
            s.size.halfSegment = u(rng) * 1.2f;
            // Bullet takes the distance between the cap centres, not half of it: halfSegment 0.6
            // and radius 0.5 give a length of 1.2 and a total height of 2.2. Both forms run along
            // the local y axis.
            s.bullet = std::make_unique<btCapsuleShape>(s.size.radius, s.size.halfSegment * 2.f);
            break;
    }
    return s;
}

/// Exact point containment, the reference the ray entries are marched against.
bool contains(const WorldShape& s, Vec3 p) {
    Vec3 d = p - s.center;
    switch (s.kind) {
        case ColliderShape::Box:
            // The offset is measured along the box's own axes, so rotation needs no further
            // handling. With a half extent of 0.5, a reach of 0.6 is outside and exactly 0.5 is
            // still inside.
            for (int i = 0; i < 3; ++i)
                if (std::fabs(dot(d, s.axis[i])) > (&s.half.x)[i]) return false;
            return true;
        case ColliderShape::Sphere: return d.sqrLength() <= s.radius * s.radius;
        case ColliderShape::Capsule: {
            // Finds the nearest point on the core segment. With halfSegment 0.5 and a reach of
            // 0.9, y becomes 0.5, so the distance is then taken from the cap's centre.
            float y = std::clamp(dot(d, s.axis[1]), -s.halfSegment, s.halfSegment);
            return (d - s.axis[1] * y).sqrLength() <= s.radius * s.radius;
        }
    }
    return false;
}

/// First point along the ray inside the shape: millimetre steps, then bisection; -1 when none.
float marchEnter(const WorldShape& s, Vec3 o, Vec3 dir, float maxT) {
    // The last distance known to be outside. Starting at 0 relies on the caller having checked
    // that the origin is not inside the shape.
    float prev = 0.f;
    for (float t = 1e-3f; t <= maxT; t += 1e-3f) {
        if (!contains(s, o + dir * t)) {
            prev = t;
            continue;
        }
        float lo = prev, hi = t;
        // The surface lies between lo, outside, and hi, inside. Thirty halvings of a millimetre go
        // below what a float can tell apart here, and hi stays on the inside throughout.
        for (int i = 0; i < 30; ++i) {
            float mid = 0.5f * (lo + hi);
            (contains(s, o + dir * mid) ? hi : lo) = mid;
        }
        return hi;
    }
    return -1.f;
}

Vec3 toVm(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }

TEST(ClosedFormGeometry, RayEntriesMatchAMarchedReference) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    int hits = 0;
    for (int kind = 0; kind < 3; ++kind) {
        for (int n = 0; n < 400; ++n) {
            RandomShape s = randomShape(rng, kind);
            WorldShape w = s.placed();
            Vec3 origin{u(rng) * 6.f, u(rng) * 6.f, u(rng) * 6.f};
            // rayEnter reports a miss from inside, while marchEnter would report an entry at its
            // first step, so such origins cannot be compared.
            if (contains(w, origin)) continue;
            // The target is up to 0.6 from the centre on each axis, so small shapes are sometimes
            // missed and both outcomes get compared.
            Vec3 dir = (s.center + Vec3{u(rng), u(rng), u(rng)} * 0.6f - origin).normalized();
            // A reach of 20 is enough: origins stay within 6 and centres within 2 on each axis, at
            // most about 13.9 apart.
            float reference = marchEnter(w, origin, dir, 20.f);
            float t = 0.f;
            Vec3 normal;
            bool hit = rayEnter(w, origin, dir, 20.f, t, normal);
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " #" << n);
            ASSERT_EQ(hit, reference >= 0.f);
            if (!hit) continue;
            ++hits;
            EXPECT_NEAR(t, reference, 1e-4f);
            EXPECT_NEAR(normal.length(), 1.f, 1e-3f);
            EXPECT_LT(dot(normal, dir), 0.f);  // facing back along the ray
            // The normal is the surface's: just outside along it is outside, just inside is inside.
            Vec3 p = origin + dir * t;
            // The probe offset of 1e-3 is ten times the tolerance on t, so a permitted error in a
            // head-on entry does not flip either answer.
            EXPECT_FALSE(contains(w, p + normal * 1e-3f));
            EXPECT_TRUE(contains(w, p - normal * 1e-3f));
        }
    }
    EXPECT_GT(hits, 800);  // most rays were aimed at the shape
}

TEST(ClosedFormGeometry, RoundShapeRaysAgreeWithBulletsConvexCasts) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    // The world keeps pointers to the three objects above, so they are declared first and
    // destroyed after it.
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    int compared = 0;
    for (int kind : {int(ColliderShape::Sphere), int(ColliderShape::Capsule)}) {
        for (int n = 0; n < 400; ++n) {
            RandomShape s = randomShape(rng, kind);
            Vec3 origin{u(rng) * 6.f, u(rng) * 6.f, u(rng) * 6.f};
            Vec3 dir = (s.center + Vec3{u(rng), u(rng), u(rng)} * 0.6f - origin).normalized();
            if (contains(s.placed(), origin)) continue;  // Bullet reports those at distance 0; we never
            btCollisionObject o;
            o.setCollisionShape(s.bullet.get());
            o.setWorldTransform(s.pose());
            world.addCollisionObject(&o);
            btVector3 from(origin.x, origin.y, origin.z);
            btVector3 to = from + btVector3(dir.x, dir.y, dir.z) * 20.f;
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            // Selects the GJK convex cast in place of Bullet's default ray test for convex shapes.
            cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            world.rayTest(from, to, cb);
            // The world holds a raw pointer to o, which dies at the end of this pass. Left in, it
            // would dangle and could also catch later rays.
            world.removeCollisionObject(&o);
            float t = 0.f;
            Vec3 normal;
            bool hit = rayEnter(s.placed(), origin, dir, 20.f, t, normal);
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " #" << n);
            if (hit != cb.hasHit()) {
                // Bullet's cast has a tolerance; where they differ, ours must match the reference.
                EXPECT_EQ(hit, marchEnter(s.placed(), origin, dir, 20.f) >= 0.f);
                continue;
            }
            if (!hit) continue;
            ++compared;
            float cosine = std::fabs(dot(normal, dir));  // a glancing entry slides far along the ray
            // The fraction is of the 20 unit segment. Multiplying by the cosine turns a difference
            // along the ray into one along the normal: 0.03 at a cosine of 0.1 counts as 0.003,
            // within the limit.
            EXPECT_NEAR(t * cosine, float(cb.m_closestHitFraction) * 20.f * cosine, 5e-3f);
            // At a glancing angle a small shift of the entry turns a round surface's normal
            // noticeably. Normals are compared only within about 72 degrees of head-on, and must
            // then agree to about 8 degrees.
            if (cosine > 0.3f) {
                EXPECT_GT(dot(normal, toVm(cb.m_hitNormalWorld)), 0.99f);
            }
        }
    }
    // Guards against passing with nearly everything skipped; at most 800 rays could be compared.
    EXPECT_GT(compared, 500);
}

TEST(ClosedFormGeometry, RaysStartingInsideMissAndMaxDistanceCuts) {
    for (int kind = 0; kind < 3; ++kind) {
        ShapeSize size;
        size.kind = ColliderShape(kind);
        // These sizes put the front surface at z = -1 for all three kinds, so one set of expected
        // numbers serves them all.
        size.halfExtents = {1, 1, 1};
        size.radius = 1.f;
        size.halfSegment = 0.5f;
        WorldShape s = placeShape(size, {0, 0, 0}, Quat());
        float t;
        Vec3 n;
        EXPECT_FALSE(rayEnter(s, {0, 0, 0}, Vec3::forward(), 10.f, t, n)) << kind;
        EXPECT_FALSE(rayEnter(s, {0, 0, -5}, Vec3::back(), 10.f, t, n)) << kind;
        // From z = -5 the surface at z = -1 is 4 away, so a limit of 3.9 stops short and 4.1
        // reaches it.
        EXPECT_FALSE(rayEnter(s, {0, 0, -5}, Vec3::forward(), 3.9f, t, n)) << kind;
        ASSERT_TRUE(rayEnter(s, {0, 0, -5}, Vec3::forward(), 4.1f, t, n)) << kind;
        EXPECT_NEAR(t, 4.f, 1e-5f);
        EXPECT_NEAR(n.z, -1.f, 1e-5f);
    }
}

TEST(ClosedFormGeometry, OverlapsAgreeWithBulletsSignedDistance) {
    std::mt19937 rng(2);
    int overlapping = 0, apart = 0;
    for (int ka = 0; ka < 3; ++ka)
        for (int kb = 0; kb < 3; ++kb)
            for (int n = 0; n < 400; ++n) {
                RandomShape a = randomShape(rng, ka), b = randomShape(rng, kb);
                // Bullet measures between the shapes' cores; spheres and capsules are a point or a
                // segment inside a margin of their radius.
                btGjkEpaSolver2::sResults res;
                // The vector (1, 0, 0) only seeds the search direction. When the cores overlap,
                // the distance comes back negative.
                btGjkEpaSolver2::SignedDistance(a.bullet.get(), a.pose(), b.bullet.get(), b.pose(),
                                                btVector3(1, 0, 0), res);
                // Two spheres of radius 0.5 with centres 0.8 apart have cores 0.8 apart; taking
                // off both margins gives -0.2, an overlap. The box margin was set to 0, so nothing
                // is taken off for boxes.
                float reference = float(res.distance) - float(a.bullet->getMargin()) - float(b.bullet->getMargin());
                float ours = separation(a.placed(), b.placed());
                // Bullet's distance stops within about a centimetre; closer calls are left out.
                if (std::fabs(reference) < 1e-2f) continue;
                SCOPED_TRACE(::testing::Message() << "kinds " << ka << "/" << kb << " #" << n);
                // Exact touching counts as overlap on our side; a reference of exactly 0 was
                // already left out above.
                EXPECT_EQ(ours <= 0.f, reference < 0.f) << "ours " << ours << " bullet " << reference;
                if (reference > 0.f) {
                    ++apart;
                    EXPECT_LE(ours, reference + 1e-2f);  // never farther apart than they are
                    // Box against box is held only to the upper bound above; the other eight
                    // pairings must match within a centimetre.
                    if (ka != 0 || kb != 0) {
                        EXPECT_NEAR(ours, reference, 1e-2f);  // exact but for box/box
                    }
                } else {
                    ++overlapping;
                }
            }
    EXPECT_GT(overlapping, 500);
    EXPECT_GT(apart, 500);
}

}  // namespace
}  // namespace vm::physics
