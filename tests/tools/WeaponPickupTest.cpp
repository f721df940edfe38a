/*
 * Checks what a weapon pickup does when the player walks onto it: it tops up ammunition, gives a
 * new gun, makes a full inventory give one up, or asks for a rewarded video first. SetUp builds
 * the player, the gameplay screen and six guns, of which knife and pistol are held. A test then
 * calls addPickup, which lets the pickup live through its first frame, and usually walkOnto, which
 * brings the player into its volume and back out. Results are read from the guns' flags, the
 * inventory, the recorded change events, the sounds and the objects left in the scene.
 * VideoPickupTest adds the simulated ads on top.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "ToolsTestRig.h"
#include "ads/AdManager.h"
#include "ads/IronSourceManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/DecalFader.h"
#include "platform/kit/ObjectPool.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/sdk/SdkSimulators.h"
#include "tools/WeaponPickup.h"

namespace vm {
namespace {

using testing::ToolsRig;

// Records the numbers raised through EventManager::WeaponChange in order, so a test can compare
// the whole sequence and notice a missing or doubled event as well as a wrong number.
struct WeaponChangeListener {
    std::vector<int> numbers;
    void onChange(int n) { numbers.push_back(n); }
};

/// The rig with a weapon order of knife (0, not droppable, not counted), pistol (1), rifle (2),
/// shotgun (3), smg (4), sniper (5); the pistol held and in hand; a weapon limit of 2.
struct WeaponPickupTest : ::testing::Test, ToolsRig {
    // Indexed by weapon number: guns[3] is the gun that addPickup(3) gives. The order of names in
    // SetUp fixes this.
    std::vector<GameWeaponUnit*> guns;
    WeaponChangeListener changes;
    // Member initialisers run after the ToolsRig base is built, so the engine already exists here,
    // ahead of SetUp.
    const AudioClip* pickupClip = engine.addClip("pickup", 0.5);
    const AudioClip* fullClip = engine.addClip("full", 0.5);

    void SetUp() override {
        addAll();
        addGameplayScreen();
        for (const char* name : {"Knife", "Pistol", "Rifle", "Shotgun", "Smg", "Sniper"}) {
            GameWeaponUnit& g = addWeapon<GameWeaponUnit>(name);
            // The drop is a template, which engine.find does not return. Finding "PistolDrop" in a
            // test therefore means that a copy was really put into the world.
            SceneObject& drop = engine.createTemplate(std::string(name) + "Drop");
            drop.add<BoxCollider>();
            g.dropObj = &drop;
            guns.push_back(&g);
        }
        // The knife is held but left out of the count, so the inventory starts with one counted
        // weapon, the pistol, and has room for exactly one more under the limit of 2.
        guns[0]->haveWeapon = true;
        guns[0]->canDrop = false;
        guns[0]->addsToTotalWeaps = false;
        guns[0]->meleeSwingDelay = 0.3f;
        guns[1]->haveWeapon = true;
        inventory->firstWeapon = 1;
        inventory->maxWeapons = 2;
        Constants::selectedGunNumber = 1;
        ticks(2);
        // Subscribed after the first ticks, so the recorded list holds nothing from start-up and a
        // test can expect exactly the events its own pickups raise.
        EventManager::WeaponChange.add<&WeaponChangeListener::onChange>(&changes);
    }

    /// A pickup of weapon `number` 5 m in front of the player: a solid box and a trigger sphere.
    /// A pickup lying 5 m ahead; `configure` sets it up before its first frame.
    WeaponPickup& addPickup(int number, bool removeOnUse = true, const std::string& name = "Pickup",
                            const std::function<void(WeaponPickup&)>& configure = {}) {
        SceneObject& o = engine.create(name);
        o.node().setPosition({0, 0.5f, 5});
        o.add<BoxCollider>()->size = {0.6f, 0.3f, 1.2f};
        auto* volume = o.add<SphereCollider>();
        volume->radius = 1.f;
        volume->isTrigger = true;
        auto* p = o.add<WeaponPickup>();
        p->weaponNumber = number;
        p->removeOnUse = removeOnUse;
        p->pickupSound = pickupClip;
        p->fullSound = fullClip;
        p->gunName = name;
        // Runs before the first frame because the pickup settles some state there, such as whether
        // a gun on video is still locked. Fields that matter to that step have to be set through
        // this callback, not on the returned reference.
        if (configure) configure(*p);
        ticks(1);  // its first frame
        return *p;
    }

    /// The player walks onto the pickup (and back off it).
    void walkOnto(const WeaponPickup& p) {
        const Vec3 home = player->node().position();
        // The pickup's position is read before the ticks and the way back uses the saved home. A
        // consumed pickup is destroyed during the first three ticks, so p must not be touched
        // after them.
        player->node().setPosition(p.node().position() + Vec3{0, 0.5f, 0});
        ticks(3);
        player->node().setPosition(home);
        // Ticking again at home completes the exit from the volume, so a later walkOnto counts as
        // a new entry.
        ticks(3);
    }

    // Names of the clips played so far, source by source and in playing order within each source.
    // The list is empty while no PositionalSoundPlayer exists.
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        if (auto* sp = engine.findFirst<PositionalSoundPlayer>())
            for (auto& s : sp->sources())
                for (auto& played : s->played()) out.push_back(played.clip->name);
        return out;
    }
};

TEST_F(WeaponPickupTest, AmmunitionForAHeldWeaponIsCappedAndConsumesThePickup) {
    // 10 rounds plus a clip of 30 would make 40, so the cap of 25 decides the result.
    guns[1]->ammo = 10;
    guns[1]->bulletsPerClip = 30;
    guns[1]->maxAmmo = 25;
    WeaponPickup& p = addPickup(1);
    EXPECT_EQ(p.weaponObject(), &guns[1]->object());
    walkOnto(p);
    EXPECT_EQ(guns[1]->ammo, 25);
    EXPECT_EQ(engine.find("Pickup"), nullptr);
    EXPECT_EQ(changes.numbers, std::vector<int>{1});
    EXPECT_EQ(sounds(), std::vector<std::string>{"pickup"});
    const AudioSource* s = engine.findFirst<PositionalSoundPlayer>()->sources().front().get();
    EXPECT_FLOAT_EQ(s->volume, 0.75f);
    EXPECT_FLOAT_EQ(s->spatialBlend, 1.f);
    EXPECT_FLOAT_EQ(s->minDistance, 1.f);
    EXPECT_FLOAT_EQ(s->maxDistance, 500.f);
    // The pickup is already gone here; the sound comes from a separate source left at the place
    // where it lay.
    EXPECT_NEAR(distance(s->node().position(), Vec3{0, 0.5f, 5}), 0.f, 1e-4f);
}

TEST_F(WeaponPickupTest, NoAmmunitionCanBeAddedOnlyPlaysTheFullSoundAndThePickupStays) {
    struct Case {
        const char* what;
        int weapon;
        bool removeOnUse;
        int ammo;
    };
    // The second case sets no maxAmmo and so relies on the gun's default not being above 150. The
    // first has room for more ammunition but refuses it because the pickup is not consumed.
    for (const Case& c : {Case{"non-consumable pickup", 1, false, 10}, Case{"reserve at its cap", 1, true, 150},
                          Case{"melee weapon", 0, true, 10}}) {
        SCOPED_TRACE(c.what);
        changes.numbers.clear();
        guns[size_t(c.weapon)]->haveWeapon = true;  // each change lets go of the backup weapon, the knife
        guns[size_t(c.weapon)]->ammo = c.ammo;
        WeaponPickup& p = addPickup(c.weapon, c.removeOnUse, c.what);
        walkOnto(p);
        EXPECT_EQ(guns[size_t(c.weapon)]->ammo, c.ammo);
        EXPECT_TRUE(p.object().activeSelf());
        EXPECT_EQ(changes.numbers, std::vector<int>{c.weapon});  // raised all the same
        EXPECT_EQ(sounds().back(), "full");
        // All pickups lie on the same spot. Without hiding this one, the next walk would trigger
        // both and add a second event and sound.
        p.object().setActive(false);
    }
    EXPECT_EQ(sounds(), (std::vector<std::string>{"full", "full", "full"}));
}

TEST_F(WeaponPickupTest, ANewWeaponIsHeldPutInHandAndCounted) {
    WeaponPickup& p = addPickup(2);
    walkOnto(p);
    EXPECT_TRUE(guns[2]->haveWeapon);
    EXPECT_FALSE(guns[2]->dropWillDupe);
    EXPECT_EQ(inventory->currentWeapon, 2);
    // Pistol and rifle make 2, which just fits the limit, so nothing has to be dropped.
    EXPECT_EQ(inventory->totalWeapons, 2);
    EXPECT_TRUE(guns[1]->haveWeapon);
    EXPECT_EQ(changes.numbers, std::vector<int>{2});
}

TEST_F(WeaponPickupTest, AFullInventoryGivesUpTheDroppableWeaponInHand) {
    guns[2]->haveWeapon = true;
    // haveWeapon was written directly, so the count has to be refreshed before the inventory knows
    // it is full.
    inventory->UpdateTotalWeapons();
    ASSERT_EQ(inventory->totalWeapons, 2);
    // A consumable pickup: the pistol in hand is dropped into the world.
    WeaponPickup& first = addPickup(3, true, "ShotgunPickup");
    walkOnto(first);
    EXPECT_FALSE(guns[1]->haveWeapon);
    EXPECT_NE(engine.find("PistolDrop"), nullptr);
    EXPECT_TRUE(guns[3]->haveWeapon);
    EXPECT_EQ(inventory->currentWeapon, 3);
    // One out, one in: rifle and shotgun are left, and the count stays at the limit.
    EXPECT_EQ(inventory->totalWeapons, 2);

    // A non-consumable pickup: the shotgun in hand goes without a world drop, and the new weapon
    // remembers to leave a copy.
    WeaponPickup& second = addPickup(4, false, "SmgPickup");
    walkOnto(second);
    EXPECT_FALSE(guns[3]->haveWeapon);
    EXPECT_EQ(engine.find("ShotgunDrop"), nullptr);
    EXPECT_TRUE(guns[4]->haveWeapon);
    EXPECT_TRUE(guns[4]->dropWillDupe);
    EXPECT_EQ(inventory->currentWeapon, 4);
    EXPECT_FALSE(second.object().activeSelf());  // hidden, not gone
}

TEST_F(WeaponPickupTest, WithANonDroppableWeaponInHandTheScanLooksUpwardThenWrapsAroundToIndexZero) {
    // Weapon limit 2: the rifle (index 2, not droppable) in hand.
    auto fullWith = [&](int other) {
        for (GameWeaponUnit* g : guns) g->haveWeapon = false;
        guns[0]->canDrop = true;
        guns[0]->addsToTotalWeaps = true;
        guns[2]->canDrop = false;
        guns[2]->haveWeapon = true;
        guns[size_t(other)]->haveWeapon = true;
        inventory->selectNow(2);
        inventory->UpdateTotalWeapons();
        ASSERT_EQ(inventory->totalWeapons, 2);
    };
    struct Case {
        int otherHeld;  // the only held droppable weapon
        int expected;
    };
    // With the rifle (2) in hand and the smg held, the search upward stops at 4. With only the
    // knife held besides, 3, 4 and 5 offer nothing and it comes round to 0.
    for (const Case& c : {Case{0, 0}, Case{4, 4}}) {
        SCOPED_TRACE(c.otherHeld);
        fullWith(c.otherHeld);
        // A non-consumable pickup: the chosen weapon goes without a world drop; the pickup stays.
        WeaponPickup& p = addPickup(5, false, "SniperPickup" + std::to_string(c.otherHeld));
        walkOnto(p);
        EXPECT_EQ(p.weaponToDropIndex(), c.expected);
        EXPECT_FALSE(guns[size_t(c.expected)]->haveWeapon);
        EXPECT_TRUE(guns[2]->haveWeapon);
        EXPECT_TRUE(guns[5]->haveWeapon);
        EXPECT_EQ(inventory->currentWeapon, 5);
        // The hidden pickup still has its return pending. Cancelling it keeps it from reappearing
        // on the spot the later pickups share.
        p.cancelCall("activeObjectAgain");
    }
    EXPECT_EQ(engine.find("KnifeDrop"), nullptr);
    // A consumable pickup drops the chosen weapon into the world.
    fullWith(0);
    // The non-consumable pickups in the loop leave this flag set on the sniper, so it is cleared
    // before the consumable one is tried.
    guns[5]->dropWillDupe = false;
    walkOnto(addPickup(5));
    EXPECT_FALSE(guns[0]->haveWeapon);
    EXPECT_NE(engine.find("KnifeDrop"), nullptr);
    EXPECT_TRUE(guns[5]->haveWeapon);
}

TEST_F(WeaponPickupTest, ANonConsumablePickupReturnsAfterFortySecondsOfGameTime) {
    WeaponPickup& p = addPickup(2, false);
    const Vec3 at = p.node().position();
    walkOnto(p);
    EXPECT_FALSE(p.object().activeSelf());
    runGameSeconds(20.0);
    engine.setTimeScale(0.f);  // a dialogue pauses play: the wait stands still
    // 60 s would be more than the whole 40 s wait if it ran on real time.
    engine.runFor(60.0);
    EXPECT_FALSE(p.object().activeSelf());
    engine.setTimeScale(1.f);
    // 20 + 19.5 = 39.5 s of game time, just short of the wait; one second more passes it. The
    // half-second margins absorb the few ticks spent in walkOnto.
    runGameSeconds(19.5);
    EXPECT_FALSE(p.object().activeSelf());
    runGameSeconds(1.0);
    EXPECT_TRUE(p.object().activeSelf());
    EXPECT_EQ(p.node().position(), at);
}

TEST_F(WeaponPickupTest, ThePlayerCapsuleIgnoresThePickupsColliderWhenThePlayerWasActive) {
    WeaponPickup& p = addPickup(2);
    EXPECT_TRUE(physics->isIgnoringCollision(*p.object().get<BoxCollider>(), *capsule));
    // The pair is set to be ignored in the pickup's first frame, so the player has to be inactive
    // before addPickup. Waking the player afterwards does not make up for it.
    player->setActive(false);
    WeaponPickup& late = addPickup(3, true, "Late");
    player->setActive(true);
    ticks(1);
    EXPECT_FALSE(physics->isIgnoringCollision(*late.object().get<BoxCollider>(), *capsule));
}

TEST_F(WeaponPickupTest, ThePlayerStillIgnoresThePickupAfterTheEnvironmentSetUpAndItsReturn) {
    // The environment set-up switches every environment off and the chosen one on after the pickups'
    // first frames; a returning pickup hides and comes back. Neither may make it solid to the player.
    WeaponPickup& p = addPickup(2, false);
    // The reference stays valid to the end because a non-consumable pickup is hidden, not
    // destroyed.
    Collider& own = *p.object().get<BoxCollider>();
    ASSERT_TRUE(physics->isIgnoringCollision(own, *capsule));
    p.object().setActive(false);
    p.object().setActive(true);
    EXPECT_TRUE(physics->isIgnoringCollision(own, *capsule));
    walkOnto(p);
    ASSERT_FALSE(p.object().activeSelf());
    runGameSeconds(40.5);
    ASSERT_TRUE(p.object().activeSelf());
    EXPECT_TRUE(physics->isIgnoringCollision(own, *capsule));
}

TEST_F(WeaponPickupTest, OnlyThePlayerTakesAPickup) {
    WeaponPickup& p = addPickup(2);
    SceneObject& crate = engine.create("Crate");
    // The crate's underside starts at 2.85 m and the trigger sphere reaches up to 1.5 m, so it
    // starts clear of the volume and enters it by falling.
    crate.node().setPosition({0, 3, 5});
    crate.add<BoxCollider>()->size = {0.3f, 0.3f, 0.3f};
    crate.add<Body>();
    runGameSeconds(1.0);  // it falls through the volume onto the pickup
    EXPECT_TRUE(p.object().activeSelf());
    EXPECT_FALSE(guns[2]->haveWeapon);
}

TEST_F(WeaponPickupTest, TheReticleOfAPickupInViewIsShown) {
    const Sprite* reticle = engine.addSprite("RifleReticle");
    WeaponPickup& p = addPickup(2);
    // Set after the first frame, so this also shows that the reticle is read when the pickup is
    // looked at.
    p.weaponPickupReticle = reticle;
    p.node().setPosition({0, 1.85f, 2});
    ticks(2);
    EXPECT_EQ(playerController->currentReticle(), reticle);
}

TEST_F(WeaponPickupTest, ConsumingAPickupFreesTheMarksAndArrowsStuckInIt) {
    SceneObject& poolObj = engine.create("Object Pool");
    poolObj.add<ObjectPool>();
    WeaponPickup& p = addPickup(2);
    // The fader sits on a child, yet it is the parent mark that has to go back to the pool. Left
    // under the pickup, both mark and arrow would be destroyed with it.
    SceneObject& mark = engine.create("Mark", &p.node());
    engine.create("Decal", &mark.node()).add<DecalFader>();
    SceneObject& arrowObj = engine.create("Arrow", &p.node());
    arrowObj.add<BoxCollider>()->isTrigger = true;
    auto* arrow = arrowObj.add<ArrowProjectile>();
    arrow->stuck = true;
    walkOnto(p);
    EXPECT_EQ(engine.find("Pickup"), nullptr);
    EXPECT_EQ(mark.node().parent(), &poolObj.node());
    EXPECT_FALSE(mark.activeSelf());
    ASSERT_TRUE(Ref<SceneObject>(&arrowObj));
    // The freed arrow ends at the top level as a solid, usable object that falls, instead of
    // hanging where the pickup was.
    EXPECT_EQ(arrowObj.node().parent(), nullptr);
    EXPECT_FALSE(arrowObj.get<BoxCollider>()->isTrigger);
    EXPECT_EQ(arrowObj.tag(), "Usable");
    EXPECT_TRUE(arrow->falling);
}

TEST_F(WeaponPickupTest, DestroyWeaponRemovesADroppedGunOnceItsTimeHasPassed) {
    WeaponPickup& p = addPickup(2);
    p.startRoutine(p.DestroyWeapon(5.f));
    // 4.9 s and then 5.1 s bracket the 5 s delay. The player never comes near, so only the routine
    // can remove the pickup.
    runGameSeconds(4.9);
    EXPECT_NE(engine.find("Pickup"), nullptr);
    runGameSeconds(0.2);
    EXPECT_EQ(engine.find("Pickup"), nullptr);
}

// ---- guns on video ----------------------------------------------------------------------------

struct VideoPickupTest : WeaponPickupTest {
    // Hides the base function of the same name, hence the qualified call. A fill of 1.0 gives a
    // loaded video, 0.0 none.
    void startAds(double rewardedFill) { ToolsRig::startAds({{"rewardedFill", rewardedFill}}); }
    /// A gun on video named "gun3" with its marker, set up before its first frame.
    WeaponPickup& lockedPickup(int number, SceneObject** marker = nullptr) {
        // The marker is a top-level object, not a child of the pickup, so its reference does not
        // depend on the pickup's life.
        SceneObject& icon = engine.create("VideoIcon");
        if (marker) *marker = &icon;
        // The name also becomes gunName, the preference key that holds the unlock. It is "gun3"
        // whatever number is passed, so use number 3 to keep the two in step.
        return addPickup(number, true, "gun3", [&](WeaponPickup& p) {
            p.isGunOnVideo = true;
            p.videoIcon = &icon;
        });
    }
};

TEST_F(VideoPickupTest, ALockedGunAsksForTheVideoAndTheRewardGivesIt) {
    startAds(1.0);
    ASSERT_TRUE(AdManager::Instance->IsLoadedRV());
    SceneObject* marker = nullptr;
    WeaponPickup* p = &lockedPickup(3, &marker);
    SceneObject& icon = *marker;
    SceneObject& o = p->object();
    EXPECT_TRUE(icon.activeSelf());  // locked: the marker shows

    walkOnto(*p);
    EXPECT_TRUE(dialogue->activeSelf());
    // The screen remembers which gun was touched, since the player is already back home when the
    // reward arrives.
    EXPECT_EQ(ui->triggeredGun.get(), &o);
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
    EXPECT_FALSE(guns[3]->haveWeapon);
    EXPECT_TRUE(changes.numbers.empty());

    ui->ShowAdOnGunPermissionDialogue();
    // The time scale is 0 while the dialogue is open, so this has to run the engine in real time;
    // waiting for game seconds would not move on.
    engine.runFor(3.0);  // the video plays in real time; the reward comes back on the main thread
    EXPECT_FALSE(dialogue->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
    EXPECT_TRUE(guns[3]->haveWeapon);
    EXPECT_EQ(changes.numbers, std::vector<int>{3});
    EXPECT_EQ(engine.find("gun3"), nullptr);
    EXPECT_NE(engine.prefs()->getInt("gun3"), 1);  // the shop's lock is untouched
}

// With no video to offer, the walk has no effect: no dialogue, no pause and no change event, and
// the pickup stays for a later try.
TEST_F(VideoPickupTest, WithoutALoadedVideoALockedGunCannotBeTaken) {
    startAds(0.0);
    ASSERT_FALSE(AdManager::Instance->IsLoadedRV());
    WeaponPickup& p = lockedPickup(3);
    walkOnto(p);
    EXPECT_FALSE(dialogue->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
    EXPECT_FALSE(guns[3]->haveWeapon);
    EXPECT_TRUE(changes.numbers.empty());
    EXPECT_TRUE(p.object().activeSelf());
}

TEST_F(VideoPickupTest, AnUnlockedGunOnVideoBehavesAsANormalPickup) {
    startAds(1.0);
    // Has to be stored before the pickup's first frame, which reads it, clears isGunOnVideo and
    // hides the marker. A video is loaded here, so the missing dialogue is due to the unlock
    // alone.
    engine.prefs()->setInt("gun3", 1);  // unlocked in the shop
    SceneObject* marker = nullptr;
    WeaponPickup* p = &lockedPickup(3, &marker);
    SceneObject& icon = *marker;
    EXPECT_FALSE(p->isGunOnVideo);
    EXPECT_FALSE(icon.activeSelf());
    walkOnto(*p);
    EXPECT_FALSE(dialogue->activeSelf());
    EXPECT_TRUE(guns[3]->haveWeapon);
    EXPECT_EQ(changes.numbers, std::vector<int>{3});
}

}  // namespace
}  // namespace vm
