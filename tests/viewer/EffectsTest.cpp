// The effects and the guns: a weapon's own figures pick the shape of its gun; a tracer runs from the
// muzzle to where its shot struck and no further, sparks fly there for a moment, a blast swells and
// is gone, and all of it stands still while the game is paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/core/SceneObject.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/WeaponUnit.h"
#include "viewer/Effects.h"
#include "viewer/GunModel.h"

namespace {

using namespace vm;
using namespace vm::viewer;

TEST(GunModel, AWeaponsFiguresPickItsGun) {
    Engine engine;
    struct Case {
        const char* name;
        int clip, rays;
        float fireRate, range, melee;
        GunShape::Kind kind;
    };
    const Case cases[] = {
        {"pistol", 12, 1, 0.25f, 150.f, 0.f, GunShape::Kind::Pistol},
        {"revolver", 6, 1, 0.5f, 150.f, 0.f, GunShape::Kind::Revolver},
        {"rifle", 30, 1, 0.1f, 150.f, 0.f, GunShape::Kind::Rifle},
        {"submachine gun", 30, 1, 0.07f, 150.f, 0.f, GunShape::Kind::Smg},
        {"shotgun", 6, 8, 0.8f, 40.f, 0.f, GunShape::Kind::Shotgun},
        {"sniper rifle", 5, 1, 1.2f, 400.f, 0.f, GunShape::Kind::Sniper},
        {"machine gun", 100, 1, 0.09f, 150.f, 0.f, GunShape::Kind::Lmg},
        {"knife", 0, 1, 0.6f, 2.2f, 0.25f, GunShape::Kind::Knife},
    };
    for (const Case& c : cases) {
        SceneObject& o = engine.create(c.name);
        WeaponUnit* w = o.add<WeaponUnit>();
        w->bulletsPerClip = c.clip, w->projectileCount = c.rays, w->fireRate = c.fireRate, w->range = c.range;
        w->meleeSwingDelay = c.melee;
        EXPECT_EQ(gunShapeOf(*w).kind, c.kind) << c.name;
        // Every gun is drawn, its muzzle at the front end of its barrel.
        std::vector<Solid> parts;
        const Vec3 muzzle = addGun(gunShapeOf(*w), Mat4{}, parts);
        EXPECT_GE(parts.size(), 2u) << c.name;
        EXPECT_GT(c.kind == GunShape::Kind::Knife ? muzzle.y : muzzle.z, 0.1f) << c.name;
    }
}

/// The centre of a part and the ends of its long side.
Vec3 centre(const Solid& s) { return {s.model.at(0, 3), s.model.at(1, 3), s.model.at(2, 3)}; }
float length(const Solid& s) { return std::hypot(s.model.at(0, 2), s.model.at(1, 2), s.model.at(2, 2)); }

TEST(Effects, ATracerRunsToWhereItsShotStruckSparksFlyThereAndABlastGoes) {
    Engine engine;
    engine.tick();
    KitJournal& journal = KitJournal::install(engine);
    const Vec3 from{0, 1.5f, 0}, hit{0, 1.5f, 20.f};
    journal.addShot(engine, from, from + Vec3{0, 0, 80.f}, 2);  // its reach is 80 m; it struck at 20
    KitJournal::impact(engine, from, hit, {0, 0, -1}, false);
    KitJournal::blast(engine, {10, 0, 10}, 6.f);
    Effects effects;
    auto gather = [&] {
        std::vector<Solid> out;
        effects.gather(engine, nullptr, false, out);
        return out;
    };
    auto shining = [](const std::vector<Solid>& out) {
        return std::count_if(out.begin(), out.end(), [](const Solid& s) { return s.emissive >= 1.f; });
    };
    // Frames later the tracer's streak has run on, but never past the wall it struck.
    float furthest = 0.f;
    for (int i = 0; i < 8; ++i) {
        engine.tick();
        for (const Solid& s : gather())
            if (std::fabs(centre(s).x) < 1e-3f && std::fabs(centre(s).y - 1.5f) < 1e-3f && length(s) > 0.5f)
                furthest = std::max(furthest, centre(s).z + length(s) * 0.5f);
    }
    EXPECT_GT(furthest, 10.f);
    EXPECT_LE(furthest, hit.z + 1e-3f);
    // Sparks and the fireball shine; paused, every effect holds where it is.
    const std::vector<Solid> before = gather();
    EXPECT_GT(shining(before), 3);
    engine.setTimeScale(0.f);
    for (int i = 0; i < 30; ++i) engine.tick();
    const std::vector<Solid> paused = gather();
    ASSERT_EQ(paused.size(), before.size());
    for (size_t i = 0; i < paused.size(); ++i) EXPECT_EQ(centre(paused[i]), centre(before[i]));
    // Going on, a second later the sparks and the blast are gone.
    engine.setTimeScale(1.f);
    for (int i = 0; i < 60; ++i) engine.tick();
    EXPECT_EQ(gather().size(), 0u);
}

}  // namespace
