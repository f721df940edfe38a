/*
 * Fires a weapon unit, its arrows, a grenade and the weapon inventory inside a simulated game, and
 * checks the state they leave behind. The fixture is test and rig in one, so a test works straight
 * on the engine, input and player it inherits. Shots come either from the Fire button over
 * simulated time, which brings in fire rate, clip and reload, or from a direct FireStep, which
 * gives one shot at a known moment. The gun under test notes its hits before passing them on to
 * the normal handling, so damage, pushes and marks still happen and can be checked as well.
 */
#include <gtest/gtest.h>

#include "KitTestRig.h"
#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/Grenade.h"
#include "platform/kit/DecalFader.h"
#include "platform/kit/ObjectPool.h"

namespace vm {
namespace {

using testing::KitRig;

/// A weapon unit that records the hits handed to its hit handler.
struct RecordingGun : WeaponUnit {
    struct Hit {
        // The name is held as a string of its own, so a record stays readable after the object
        // that was hit has been removed.
        std::string object;
        bool secondCast;
    };
    std::vector<Hit> hits;
    int fireSteps = 0;
    // The name is taken before the base class handles the hit, because that handling can kill the
    // object. The base call has to stay: it carries the damage, the push and the mark that other
    // tests check.
    void HitObject(const RayHit& hit, Vec3 dir, bool isSecondCast) override {
        hits.push_back({hit.collider->object().name(), isSecondCast});
        WeaponUnit::HitObject(hit, dir, isSecondCast);
    }
    // Counted apart from the hits, because one step can give several of them: six projectiles make
    // six hits for one round spent.
    void afterFireStep() override { ++fireSteps; }
};

struct WeaponTest : ::testing::Test, KitRig {
    RecordingGun* gun = nullptr;
    SceneObject* wall = nullptr;

    void SetUp() override {
        addAll();
        gun = &addWeapon<RecordingGun>("Rifle", true);
        // Seconds between two shots, not shots per second.
        gun->fireRate = 0.1f;
        gun->bulletsPerClip = 30;
        gun->bulletsLeft = 30;
        gun->ammo = 45;
        gun->maxAmmo = 90;
        gun->reloadTime = 1.f;
        // A wall 10 m ahead of the camera.
        wall = &engine.create("Wall");
        wall->node().setPosition({0, 1.85f, 10});
        // Sizes are full extents, so a depth of 1 centred on z = 10 puts the front face at 9.5.
        wall->add<BoxCollider>()->size = {10, 10, 1};
        // What the rig does in its first frames happens here, outside the spans that the tests
        // measure.
        runGameSeconds(0.3);
    }
    // The frame after the release matters: it lets the weapon see the button up. Without it, two
    // calls in a row could look like one long press, and a semi-automatic gun would not fire for
    // the second.
    void holdFire(double seconds) {
        input->pressButton("Fire");
        runGameSeconds(seconds);
        input->releaseButton("Fire");
        ticks(1);
    }
};

TEST_F(WeaponTest, HoldingFireShootsAtTheFireRateAndSpendsTheClip) {
    holdFire(1.0);
    // 1 s at one shot per 0.1 s: the first shot at once, then every 0.1 s.
    EXPECT_GE(gun->fireSteps, 10);
    // Shots at 0.0, 0.1 and so on up to 1.0 make eleven. The last falls on the edge of the span,
    // so frame timing may leave ten.
    EXPECT_LE(gun->fireSteps, 11);
    EXPECT_EQ(gun->bulletsLeft, 30 - gun->fireSteps);
    // The clip still holds 19 or 20 rounds, so no reload has touched the reserve.
    EXPECT_EQ(gun->ammo, 45);
    ASSERT_FALSE(gun->hits.empty());
    EXPECT_EQ(gun->hits.front().object, "Wall");
    EXPECT_FALSE(gun->hits.front().secondCast);
    EXPECT_NEAR(gun->shootStartTime, gun->lastFireTime, 1e-6f);
}

TEST_F(WeaponTest, SemiAutomaticFiresOncePerPress) {
    gun->semiAuto = true;
    holdFire(1.0);
    EXPECT_EQ(gun->fireSteps, 1);
    // An automatic gun would get two or three shots out of 0.2 s; here the second press adds
    // exactly one.
    holdFire(0.2);
    EXPECT_EQ(gun->fireSteps, 2);
}

TEST_F(WeaponTest, EmptyClipReloadsFromTheReserveAfterTheReloadTime) {
    struct Case {
        int clip, reserve;
        int clipAfter, reserveAfter;
    };
    // A reload moves the smaller of the free room in the clip and the reserve. From 20 and 45, ten
    // rounds move, giving 30 and 35; from 0 and 10, all ten move and the reserve ends at 0. The
    // gun is shared by the cases, so a case must finish its reload before the next one sets new
    // counts.
    for (const Case& c : {Case{0, 45, 30, 15}, Case{0, 10, 10, 0}, Case{20, 45, 30, 35}}) {
        SCOPED_TRACE(::testing::Message() << "clip " << c.clip << " reserve " << c.reserve);
        gun->bulletsLeft = c.clip;
        gun->ammo = c.reserve;
        if (c.clip == 0) {
            input->pressButton("Fire");  // an empty clip starts the reload
            ticks(1);
            input->releaseButton("Fire");
        } else {
            // With rounds in the clip the Fire button would shoot, so this case has to ask for the
            // reload.
            input->pressButton("Reload");
            ticks(1);
            input->releaseButton("Reload");
        }
        EXPECT_TRUE(gun->reloading);
        // The rounds arrive at the end of the reload, not at its start: after 0.9 of 1 s the clip
        // is unchanged, and the further 0.2 s carries it past the end.
        runGameSeconds(0.9);
        EXPECT_EQ(gun->bulletsLeft, c.clip);  // not yet
        runGameSeconds(0.2);
        EXPECT_FALSE(gun->reloading);
        EXPECT_EQ(gun->bulletsLeft, c.clipAfter);
        EXPECT_EQ(gun->ammo, c.reserveAfter);
    }
}

TEST_F(WeaponTest, NothingLeftOnlyClicks) {
    gun->bulletsLeft = 0;
    gun->ammo = 0;
    holdFire(0.5);
    EXPECT_EQ(gun->fireSteps, 0);
    EXPECT_FALSE(gun->reloading);
    // A full clip never reloads.
    gun->bulletsLeft = 30;
    // The reserve is filled on purpose, so the full clip is the one reason left for refusing the
    // reload.
    gun->ammo = 10;
    gun->Reload();
    EXPECT_FALSE(gun->reloading);
}

TEST_F(WeaponTest, StandardHitsDamagePushAndMark) {
    // The crate is pushed at about 2 m/s and may drift some 7 m in the 3.5 s below, from z = 6 to
    // 13. The wall's face at 9.5 would stand in its way and in that of the later shots.
    wall->setActive(false);
    SceneObject& crate = engine.create("Crate");
    crate.node().setPosition({0, 1.85f, 6});
    crate.add<BoxCollider>();
    Body* crateBody = crate.add<Body>();
    // Without gravity the crate stays at the height of the shots, and its velocity comes from the
    // hit alone.
    crateBody->useGravity = false;
    crateBody->mass = 2.f;
    auto* health = crate.add<DamageReceiver>();
    health->hitPoints = 50.f;
    SceneObject& poolObj = engine.create("Object Pool");
    auto* pool = poolObj.add<ObjectPool>();
    SceneObject& mark = engine.createTemplate("Mark");
    // The fader sits on a child of the mark, which is why the test looks for it among the crate's
    // descendants and not on the mark itself.
    engine.create("Decal", &mark.node()).add<DecalFader>()->fadeDelay = 1.f;
    gun->impactMark = &mark;
    gun->damage = 20.f;
    gun->force = 4.f;
    ticks(2);

    gun->FireStep();
    EXPECT_FLOAT_EQ(health->hitPoints, 30.f);
    EXPECT_NEAR(crateBody->velocity().z, 2.f, 0.05f);  // 4 m/s for 1 kg, on 2 kg
    auto marks = crate.getInChildren<DecalFader>();
    ASSERT_EQ(marks.size(), 1u);
    // The mark fades back to the pool after its delay and fade.
    runGameSeconds(3.5);
    // The mark is resting in the pool, not destroyed, and it has left the crate. That must happen
    // before the crate dies, or the mark would still hang below an object being removed.
    EXPECT_EQ(pool->restingCount(), 1u);
    EXPECT_TRUE(crate.getInChildren<DecalFader>().empty());

    // The third hit kills: the receiver's object is removed.
    gun->FireStep();
    // From 30 the two shots lead to 10 and then to -10, so this is the one that kills.
    gun->FireStep();
    EXPECT_TRUE(health->dead);
    // The dead flag is set within the hit, while the object goes with the next frame. From here on
    // the crate and its components must not be touched, so the check looks the object up by name.
    ticks(1);
    EXPECT_EQ(engine.find("Crate"), nullptr);
}

TEST_F(WeaponTest, RaysPassTriggerVolumesAndFlagTheSecondCast) {
    SceneObject& zone = engine.create("Zone");
    zone.node().setPosition({0, 1.85f, 5});
    auto* v = zone.add<BoxCollider>();
    v->size = {4, 4, 1};
    // The zone's front face at 4.5 lies before the wall's at 9.5. The trigger itself is not
    // reported as a hit; the wall behind it is, with the flag set that stayed false when nothing
    // stood in between.
    v->isTrigger = true;
    ticks(2);
    gun->FireStep();
    ASSERT_EQ(gun->hits.size(), 1u);
    EXPECT_EQ(gun->hits[0].object, "Wall");
    EXPECT_TRUE(gun->hits[0].secondCast);
}

TEST_F(WeaponTest, ShotgunCastsOneRayPerProjectile) {
    gun->projectileCount = 6;
    gun->spread = 3.f;
    gun->FireStep();
    // The wall is 10 m wide and high, so the spread rays all land on it and none is lost from the
    // count.
    EXPECT_EQ(gun->hits.size(), 6u);
    EXPECT_EQ(gun->bulletsLeft, 29);  // one shell
}

TEST_F(WeaponTest, BowsLaunchArrowsThatStickInWhatTheyHitAndDamageIt) {
    wall->setActive(false);
    SceneObject& target = engine.create("Target");
    target.node().setPosition({0, 1.85f, 8});
    target.add<BoxCollider>()->size = {2, 2, 0.5f};
    auto* health = target.add<DamageReceiver>();
    SceneObject& arrowTemplate = engine.createTemplate("Arrow");
    arrowTemplate.add<BoxCollider>()->size = {0.05f, 0.05f, 0.6f};
    arrowTemplate.add<ArrowProjectile>()->damage = 35.f;
    // With a projectile set, FireStep launches a copy of this template, and the damage comes from
    // the arrow instead of the gun.
    gun->projectile = &arrowTemplate;
    gun->projectileSpeed = 40.f;
    ticks(1);
    gun->FireStep();
    // At 40 m/s the flight of less than 8 m takes about 0.2 s.
    runGameSeconds(0.5);
    auto stuck = target.getInChildren<ArrowProjectile>();
    ASSERT_EQ(stuck.size(), 1u);
    EXPECT_TRUE(stuck[0]->stuck);
    // Once stuck, the arrow's collider turns into a trigger, so the arrow no longer acts as a
    // solid body in the target.
    EXPECT_TRUE(stuck[0]->object().get<BoxCollider>()->isTrigger);
    EXPECT_FLOAT_EQ(health->hitPoints, 65.f);
    EXPECT_NEAR(stuck[0]->node().position().z, 7.75f, 0.05f);  // at the target's face
    // Loosed, it falls to the ground and lies there.
    stuck[0]->node().setParent(nullptr);
    stuck[0]->node().setPosition({0, 1.85f, 7});  // clear of the target
    stuck[0]->falling = true;
    // A fall from 1.85 m takes about 0.6 s under normal gravity, so 2 s leaves ample time to land.
    runGameSeconds(2.0);
    EXPECT_FALSE(stuck[0]->falling);
    EXPECT_NEAR(stuck[0]->node().position().y, 0.f, 0.05f);
}

TEST_F(WeaponTest, GrenadesExplodeAfterTheirFuseHurtingWithinTheirRadius) {
    wall->setActive(false);
    auto addTarget = [&](const char* name, float z) {
        SceneObject& o = engine.create(name);
        o.node().setPosition({0, 0.5f, z});
        o.add<BoxCollider>();
        return o.add<DamageReceiver>();
    };
    DamageReceiver* near = addTarget("Near", 11.f);
    DamageReceiver* far = addTarget("Far", 30.f);
    SceneObject& g = engine.create("Grenade");
    g.node().setPosition({0, 0.5f, 10});
    auto* grenade = g.add<Grenade>();
    grenade->radius = 4.f;
    grenade->damage = 100.f;
    // The two spans end at 2.9 and 3.1 s, on either side of the default fuse.
    runGameSeconds(2.9);
    EXPECT_FALSE(grenade->exploded);
    runGameSeconds(0.2);
    EXPECT_NEAR(near->hitPoints, 100.f - 75.f, 0.5f);  // 1 m of 4: three quarters of the damage
    EXPECT_FLOAT_EQ(far->hitPoints, 100.f);
    EXPECT_FLOAT_EQ(playerController->hitPoints, 100.f);  // 10 m away
    // The grenade removes its own object when it explodes, so its pointer is not read again and
    // the lookup goes by name.
    EXPECT_EQ(engine.find("Grenade"), nullptr);
}

TEST(WeaponInventoryTest, RecountSelectDropAndCycle) {
    KitRig rig;
    rig.addAll();
    rig.inventory->switchTime = 0.25f;
    // Slots follow the order of adding: knife 0, pistol 1, rifle 2, grenade 3. The numbers used
    // below rest on it. The flag says whether the weapon is held from the start.
    auto& knife = rig.addWeapon("Knife", true);
    knife.canDrop = false;
    knife.addsToTotalWeaps = false;
    auto& pistol = rig.addWeapon("Pistol", true);
    auto& rifle = rig.addWeapon("Rifle", true);
    auto& grenade = rig.addWeapon("Grenade", false);
    grenade.cycleSelect = false;
    SceneObject& drop = rig.engine.createTemplate("RifleDrop");
    drop.add<BoxCollider>();
    rifle.dropObj = &drop;
    rig.inventory->firstWeapon = 2;
    rig.ticks(1);

    EXPECT_EQ(rig.inventory->totalWeapons, 2);  // the knife does not count
    EXPECT_EQ(rig.inventory->currentWeapon, 2);
    EXPECT_TRUE(rifle.object().activeSelf());
    EXPECT_FALSE(pistol.object().activeSelf());

    // A change hides the old weapon at once and shows the new one after the switch time.
    rig.inventory->startSelectWeapon(1);
    EXPECT_TRUE(rig.inventory->switching);
    EXPECT_FALSE(rifle.object().activeSelf());
    // Just past the switch time of 0.25 s, as are the later waits.
    rig.runGameSeconds(0.3);
    EXPECT_EQ(rig.inventory->currentWeapon, 1);
    EXPECT_EQ(rig.inventory->currentUnit(), &pistol);
    EXPECT_TRUE(pistol.object().activeSelf());

    // A weapon not held cannot be selected.
    rig.inventory->startSelectWeapon(3);
    rig.runGameSeconds(0.3);
    EXPECT_EQ(rig.inventory->currentWeapon, 1);

    // Cycling skips what is not held or not selectable.
    grenade.haveWeapon = true;
    rig.input->pressButton("NextWeapon");
    rig.ticks(1);
    rig.input->releaseButton("NextWeapon");
    rig.runGameSeconds(0.3);
    EXPECT_EQ(rig.inventory->currentWeapon, 2);
    // From slot 2 the next is the grenade in 3, held but closed to cycling, so the search wraps
    // round to 0.
    rig.inventory->CycleWeapon(true);
    rig.runGameSeconds(0.3);
    EXPECT_EQ(rig.inventory->currentWeapon, 0);  // past the grenade, round to the knife

    // Dropping the weapon in hand puts its drop object into the world and takes the next held one.
    rig.inventory->selectNow(2);
    rig.inventory->DropWeapon(2);
    EXPECT_FALSE(rifle.haveWeapon);
    // The drop counts afresh: the grenade, held since the cycling step, now belongs to the total,
    // and the rifle no longer does.
    EXPECT_EQ(rig.inventory->totalWeapons, 2);  // pistol and grenade
    rig.runGameSeconds(0.3);
    // Closed to cycling does not mean closed to this choice: after a drop the grenade is taken as
    // the next held weapon.
    EXPECT_EQ(rig.inventory->currentWeapon, 3);
    SceneObject* dropped = rig.engine.find("RifleDrop");
    ASSERT_NE(dropped, nullptr);
    EXPECT_NEAR(distance(dropped->node().position(), rig.player->node().position()), rig.inventory->dropDistance, 0.1f);
}

}  // namespace
}  // namespace vm
