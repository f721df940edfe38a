// The gun shop: the gun records' key defaults, the first opening, stepping through the list with
// wrap-around and the delayed step, the bars and the debug line, buying with coins and by video, the
// message, and which gun the player starts the next game with (only an unlocked one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/FrontEndWorld.h"
#include "frontend/WeaponSpecs.h"
#include "frontend/_GunSelection.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace vm {
namespace {

using testing::FrontEndWorld;

struct Gun {
    const char* key;
    int weapon;
    int price;
    bool locked;
};

/// The shop panel with its gun stand: a free pistol (weapon 0), a revolver for 300 (weapon 11), an
/// assault rifle for 800 (weapon 1).
struct ShopWorld : FrontEndWorld {
    _GunSelection* shop = nullptr;
    SceneObject* next = nullptr;
    SceneObject* lock = nullptr;
    SceneObject* buy = nullptr;
    SceneObject* message = nullptr;
    Image *damage = nullptr, *fireRate = nullptr, *accuracy = nullptr;

    explicit ShopWorld(std::vector<Gun> guns = {{"gun0", 0, 0, false}, {"gun11", 11, 300, true}, {"gun1", 1, 800, true}}) {
        engine.addScene("MainMenu", [](Engine& e) { e.create("Menu"); });
        addSoundManager();
        SceneObject& stand = engine.create("GunStand");
        std::vector<Ref<SceneObject>> displays;
        float rating = 0.1f;
        for (const Gun& g : guns) {
            SceneObject& o = engine.create(g.key, &stand.node());
            WeaponSpecs* s = o.add<WeaponSpecs>();
            s->gunName = g.key;
            s->weaponNumberInGP = g.weapon;
            s->gunPrice = g.price;
            s->isLocked = g.locked;
            s->damage = rating;
            s->FireRate = rating + 0.1f;
            s->Accuracy = rating + 0.2f;
            rating += 0.3f;
            displays.emplace_back(&o);
        }
        SceneObject& panel = engine.create("Shop");
        shop = panel.add<_GunSelection>();
        shop->gunsArray = displays;
        auto bar = [&](const char* name) {
            Image* i = engine.create(name, &panel.node()).add<Image>();
            i->setFillAmount(0.f);
            return i;
        };
        shop->damageFillImage = damage = bar("Damage");
        shop->fireRateFillImage = fireRate = bar("FireRate");
        shop->accuracyFillImage = accuracy = bar("Accuracy");
        shop->nextButton = next = &engine.create("Select", &panel.node());
        shop->lockImage = lock = &engine.create("Lock", &panel.node());
        shop->buyButtonOnIAP = buy = &engine.create("Buy", &panel.node());
        message = &engine.create("Message", &panel.node());
        shop->msgText = message->add<Text>();
        message->setActive(false);
        engine.tick();  // the records' first frames
    }

    /// Opens the shop and waits for its lock display.
    void open() {
        shop->StartSelf();
        runGameSeconds(0.15);
    }
    void pressNext() {
        shop->NextGunPressed();
        engine.tick();
    }
    void pressPrev() {
        shop->PrevGunPressed();
        engine.tick();
    }
    std::string onShow() const { return shop->currentWeaponSpecs ? shop->currentWeaponSpecs->gunName : "none"; }
    /// The controls shown for the gun on show: "select" for an unlocked gun, "lock+buy" for a locked one.
    std::string controls() const {
        if (next->activeSelf() && !lock->activeSelf() && !buy->activeSelf()) return "select";
        if (!next->activeSelf() && lock->activeSelf() && buy->activeSelf()) return "lock+buy";
        return "mixed";
    }
};

TEST(WeaponSpecs, AGunKeyGetsItsDefaultOnTheRecordsFirstFrameOnly) {
    ShopWorld w;
    EXPECT_EQ(w.prefs().getInt("gun0", -1), 1);
    EXPECT_EQ(w.prefs().getInt("gun11", -1), 0);
    // A stored state is kept: a bought gun stays bought when the menu starts again.
    FrontEndWorld again;
    again.prefs().setInt("gun11", 1);
    SceneObject& o = again.engine.create("gun11");
    WeaponSpecs* s = o.add<WeaponSpecs>();
    s->gunName = "gun11";
    s->isLocked = true;
    again.engine.tick();
    EXPECT_EQ(again.prefs().getInt("gun11", -1), 1);
}

TEST(GunShop, FirstOpeningShowsTheFirstGunAndItsLockStateATenthOfASecondLater) {
    ShopWorld w;
    w.shop->StartSelf();
    EXPECT_EQ(w.prefs().getInt("lastGunSelected", -1), 0);
    EXPECT_EQ(w.prefs().getInt("totalCoins", -1), 0);
    EXPECT_EQ(w.onShow(), "gun0");
    EXPECT_EQ(w.shop->gunPref, "gun0");
    EXPECT_TRUE(w.engine.find("gun0"));
    EXPECT_FALSE(w.engine.find("gun11"));
    EXPECT_EQ(w.controls(), "mixed");  // nothing shown yet
    w.runGameSeconds(0.08);
    EXPECT_EQ(w.controls(), "mixed");
    w.runGameSeconds(0.04);
    EXPECT_EQ(w.controls(), "select");
    EXPECT_EQ(w.linesWith("gun0 : 1"), 1);
}

TEST(GunShop, NextAndPreviousWrapRoundAndAreRemembered) {
    ShopWorld w;
    w.open();
    w.pressPrev();
    EXPECT_EQ(w.onShow(), "gun1");  // previous on the first shows the last
    EXPECT_EQ(w.prefs().getInt("lastGunSelected"), 2);
    w.pressNext();
    EXPECT_EQ(w.onShow(), "gun0");  // next on the last shows the first
    w.pressNext();
    EXPECT_EQ(w.onShow(), "gun11");
    EXPECT_EQ(w.shop->gunPrice, 300);
    EXPECT_EQ(w.controls(), "lock+buy");
    EXPECT_EQ(w.prefs().getInt("lastGunSelected"), 1);
    // Opened again, the shop shows the gun it remembers.
    w.open();
    EXPECT_EQ(w.onShow(), "gun11");
}

TEST(GunShop, APressStepsInALaterFrameAndSoundsTwice) {
    ShopWorld w;
    w.open();
    const int before = w.clicks();
    w.shop->NextGunPressed();
    EXPECT_EQ(w.onShow(), "gun0");
    EXPECT_EQ(w.clicks(), before + 1);
    w.engine.tick();
    EXPECT_EQ(w.onShow(), "gun11");
    EXPECT_EQ(w.clicks(), before + 2);
}

TEST(GunShop, TheBarsShowTheGunOnShowAndTheDebugLineItsChoice) {
    ShopWorld w;
    w.open();
    w.pressNext();
    w.engine.tick();
    EXPECT_FLOAT_EQ(w.damage->fillAmount(), 0.4f);
    EXPECT_FLOAT_EQ(w.fireRate->fillAmount(), 0.5f);
    EXPECT_FLOAT_EQ(w.accuracy->fillAmount(), 0.6f);
    EXPECT_GE(w.linesWith("guncounter is : 1  sleceted gun is : 0"), 1);
}

TEST(GunShop, BuyingWithCoins) {
    struct Case {
        int coins;
        bool bought;
        int left;
    };
    for (const Case& c : {Case{300, true, 0}, Case{299, false, 299}, Case{1000, true, 700}}) {
        SCOPED_TRACE(c.coins);
        ShopWorld w;
        w.prefs().setInt("totalCoins", c.coins);
        w.open();
        w.pressNext();  // the revolver, 300
        w.shop->buyGun();
        EXPECT_EQ(w.prefs().getInt("gun11"), c.bought ? 1 : 0);
        EXPECT_EQ(w.prefs().getInt("totalCoins"), c.left);
        EXPECT_EQ(w.controls(), c.bought ? "select" : "lock+buy");
        EXPECT_EQ(w.message->activeSelf(), !c.bought);
        EXPECT_EQ(Constants::selectedGunNumber, c.bought ? 11 : 0);
        if (!c.bought) {  // the message shows for 2 s
            w.runGameSeconds(1.9);
            EXPECT_TRUE(w.message->activeSelf());
            w.runGameSeconds(0.2);
            EXPECT_FALSE(w.message->activeSelf());
        }
    }
}

TEST(GunShop, AVideoUnlocksTheGunOnShowOrTheMessageShowsWithoutOne) {
    ShopWorld w;
    w.open();
    w.pressNext();
    w.shop->BuyGunOnVideo();  // no ad facade: no video
    EXPECT_TRUE(w.message->activeSelf());
    w.shop->OffMsgText();

    w.startAds();
    w.shop->BuyGunOnVideo();
    EXPECT_FALSE(w.message->activeSelf());
    EXPECT_EQ(w.prefs().getInt("gun11"), 0);
    w.watchVideo();
    EXPECT_EQ(w.prefs().getInt("gun11"), 1);
    EXPECT_EQ(w.prefs().getInt("totalCoins"), 0);  // nothing spent
    EXPECT_EQ(w.controls(), "select");
    EXPECT_EQ(Constants::selectedGunNumber, 11);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("buy_gun_on_rv").rewarded, 1);
}

TEST(GunShop, OnlyAnUnlockedGunBecomesTheGunToPlayWith) {
    ShopWorld w;
    w.open();
    EXPECT_EQ(Constants::selectedGunNumber, 0);
    w.pressNext();  // the locked revolver
    EXPECT_EQ(Constants::selectedGunNumber, 0);
    w.pressNext();  // the locked assault rifle
    EXPECT_EQ(Constants::selectedGunNumber, 0);
    w.prefs().setInt("totalCoins", 800);
    w.shop->buyGun();
    EXPECT_EQ(Constants::selectedGunNumber, 1);
    w.pressPrev();  // back past the still locked revolver: the rifle stays the choice
    EXPECT_EQ(Constants::selectedGunNumber, 1);
    // Opening the shop on a locked gun keeps the choice the player had.
    w.open();
    EXPECT_EQ(w.onShow(), "gun11");
    EXPECT_EQ(Constants::selectedGunNumber, 1);
}

TEST(GunShop, AStoredIndexPastTheListShowsTheFirstGun) {
    ShopWorld w;
    w.prefs().setInt("lastGunSelected", 7);
    w.open();
    EXPECT_EQ(w.onShow(), "gun0");
    EXPECT_EQ(w.linesWith("outside the list of 3 guns"), 1);
}

TEST(GunShop, BackLoadsTheMainMenu) {
    ShopWorld w;
    w.open();
    w.shop->BackPressed();
    w.engine.tick();
    EXPECT_EQ(w.engine.activeScene().name(), "MainMenu");
}

}  // namespace
}  // namespace vm
