// Character and environment unlocks: the keys named after scene objects and their defaults, the
// video icons, the character unlock by video (marking the next choice, pressing its own button), the
// gift-box path, the forest unlock that runs the forest button's click actions, the environment
// choice, and the menu's "new" dots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/EnvirnomentSelection.h"
#include "frontend/FrontEndWorld.h"
#include "frontend/LockUnlockCharacter.h"
#include "frontend/NewThingPreferences.h"
#include "game/CharacterSpecs.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/tween/TweenAnimation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm {
namespace {

using testing::FrontEndWorld;

ClickBinding bind(Behaviour& target, const char* method, Value argument = {}) {
    ClickBinding b;
    b.target = Ref<Behaviour>(&target);
    b.method = method;
    b.argument = std::move(argument);
    return b;
}

// ---- characters ----------------------------------------------------------------------------------

/// The gameplay scene's parts the character window works with: the event hub, the scene controller,
/// the gameplay screen (the window's background, the gift popup, the premium panel), two character
/// templates with their records, and the window's buttons.
struct CharacterWindowWorld : FrontEndWorld {
    EventManager* hub = nullptr;
    GameController* controller = nullptr;
    GameUIController* screen = nullptr;
    SceneObject* aliasBg = nullptr;
    SceneObject* giftPopup = nullptr;
    SceneObject* premiumPanel = nullptr;
    SceneObject* ranger = nullptr;
    SceneObject* commando = nullptr;
    SceneObject* window = nullptr;
    const Sprite* waiting = nullptr;
    const Sprite* unlocked = nullptr;
    int adsRestarts = 0;

    CharacterWindowWorld() {
        hub = engine.create("EventManager").add<EventManager>();
        controller = engine.create("GameController").add<GameController>();
        SceneObject& canvas = engine.create("Canvas");
        screen = canvas.add<GameUIController>();
        window = &engine.create("CharacterWindow", &canvas.node());
        aliasBg = &engine.create("AliasBg", &window->node());
        giftPopup = &engine.create("GiftBoxPopup", &canvas.node());
        premiumPanel = &engine.create("PremiumGunPanel", &canvas.node());
        screen->aliasBg = aliasBg;
        screen->GiftBoxPopup = giftPopup;
        screen->premiumGunPanel = premiumPanel;
        ranger = &templateWithRecord("Ranger");
        commando = &templateWithRecord("Commando");
        waiting = engine.addSprite("CharacterWaiting");
        unlocked = engine.addSprite("CharacterUnlocked");
        EventManager::ShowAdsInGamePlay.add(this, [this](bool) { ++adsRestarts; });
    }
    ~CharacterWindowWorld() { EventManager::ShowAdsInGamePlay.remove(this); }

    SceneObject& templateWithRecord(const std::string& name) {
        SceneObject& t = engine.createTemplate(name);
        t.add<CharacterSpecs>();
        return t;
    }
    /// A character button: its image, a binding that chooses its character, its unlock behaviour
    /// with the video icon child.
    LockUnlockCharacter& button(const std::string& name, SceneObject& character, bool lockable) {
        SceneObject& o = engine.create(name, &window->node());
        o.setActive(false);  // filled in before its enable step
        o.add<Image>();
        o.add<Button>()->onClick.push_back(bind(*hub, "CreateCloneByWeapon", Value(Ref<SceneObject>(&character))));
        engine.create("VideoIcon", &o.node());
        LockUnlockCharacter* l = o.add<LockUnlockCharacter>();
        l->LockCharacter = lockable;
        l->unSelectedSprite = waiting;
        l->selectedSprite = unlocked;
        o.setActive(true);
        return *l;
    }
    SceneObject& icon(LockUnlockCharacter& l) { return *l.object().findChild("VideoIcon"); }
    bool marked(SceneObject& character) { return character.get<CharacterSpecs>()->isUnlockOnVideo; }
};

TEST(LockUnlockCharacter, TheKeyIsTheButtonsNameAndALockableCharacterStartsLocked) {
    CharacterWindowWorld w;
    w.engine.tick();
    LockUnlockCharacter& open = w.button("Ranger", *w.ranger, false);
    LockUnlockCharacter& locked = w.button("Commando", *w.commando, true);
    EXPECT_EQ(w.prefs().getInt("Ranger", -1), 1);
    EXPECT_EQ(w.prefs().getInt("Commando", -1), 0);
    EXPECT_FALSE(w.icon(open).activeSelf());
    EXPECT_TRUE(w.icon(locked).activeSelf());
    EXPECT_EQ(locked.object().get<Image>()->sprite, w.waiting);
    EXPECT_EQ(locked.videoIcon.get(), &w.icon(locked));  // the child, when none is set

    // A character that is not lockable is unlocked every time its button is enabled.
    w.prefs().setInt("Ranger", 0);
    open.object().setActive(false);
    open.object().setActive(true);
    EXPECT_EQ(w.prefs().getInt("Ranger"), 1);
    // The same button under another name has a key of its own, locked again.
    w.prefs().setInt("Commando", 1);
    LockUnlockCharacter& renamed = w.button("Commando2", *w.commando, true);
    EXPECT_EQ(w.prefs().getInt("Commando2", -1), 0);
    EXPECT_TRUE(w.icon(renamed).activeSelf());
}

TEST(LockUnlockCharacter, AVideoUnlockChoosesTheCharacterAndMarksItUntilTheWindowOpensAgain) {
    CharacterWindowWorld w;
    w.startAds();
    LockUnlockCharacter& locked = w.button("Commando", *w.commando, true);
    SceneObject& anim = w.engine.create("Pulse", &locked.object().node());
    TweenAnimation* pulse = anim.add<TweenAnimation>();
    pulse->autoPlay = false;
    locked.tweenAnimation = pulse;
    locked.object().setActive(false);
    locked.object().setActive(true);
    w.engine.tick();
    w.hub->CreateCloneByWeapon(w.ranger);  // the ranger was the character chosen before

    locked.PlayVideo();
    EXPECT_EQ(w.prefs().getInt("Commando"), 0);
    w.watchVideo();
    EXPECT_EQ(w.prefs().getInt("Commando"), 1);
    EXPECT_FALSE(w.icon(locked).activeSelf());
    EXPECT_EQ(locked.object().get<Image>()->sprite, w.unlocked);
    EXPECT_TRUE(pulse->isPlaying());
    EXPECT_FALSE(w.aliasBg->activeSelf());
    EXPECT_EQ(w.adsRestarts, 1);
    // The record of the character chosen before is marked, then the button's own click actions ran:
    // the commando is chosen, and marked as unlocked by video.
    EXPECT_TRUE(Constants::isCharacterUnlockOnVideo);
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);
    EXPECT_TRUE(w.marked(*w.commando));
    EXPECT_EQ(w.linesWith("characetr unlocked on video  1"), 1);
    EXPECT_EQ(w.linesWith("characetr unlocked on video  2"), 1);
    EXPECT_EQ(w.linesWith("characetr unlocked on video  3  True"), 1);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_character_unlock").rewarded, 1);

    // Opening the window clears the flag: the next choice is an ordinary one.
    w.screen->OpenAliaWindow();
    w.hub->CreateCloneByWeapon(w.ranger);
    EXPECT_FALSE(w.marked(*w.ranger));
}

// The card itself is the bigger target than its video icon: while the character is locked a press
// on the card offers the video and chooses nobody; once unlocked the card chooses its character.
TEST(LockUnlockCharacter, PressingALockedCardOffersItsVideoAndChoosesNobody) {
    CharacterWindowWorld w;
    LockUnlockCharacter& locked = w.button("Commando", *w.commando, true);
    LockUnlockCharacter& open = w.button("Ranger", *w.ranger, false);
    Button& card = *locked.object().get<Button>();
    w.engine.tick();

    card.click();  // no video loaded: the press does nothing at all
    w.watchVideo();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), nullptr);
    EXPECT_EQ(w.prefs().getInt("Commando"), 0);

    w.startAds();
    card.click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), nullptr);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_character_unlock").requested, 1);
    w.watchVideo();
    // The reward unlocks it and presses the card for the player: the commando is chosen.
    EXPECT_EQ(w.prefs().getInt("Commando"), 1);
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);

    // Unlocked, the card chooses its character without a video; an open card always did.
    open.object().get<Button>()->click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.ranger);
    card.click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_character_unlock").requested, 1);
}

// A card unlocked in an earlier run (or through the gift popup, which shares the key) is open when
// the window shows it; a lock that has been destroyed no longer holds its card.
TEST(LockUnlockCharacter, TheLockFollowsTheStoredKey) {
    CharacterWindowWorld w;
    w.prefs().setInt("Commando", 1);
    LockUnlockCharacter& unlocked = w.button("Commando", *w.commando, true);
    w.engine.tick();
    unlocked.object().get<Button>()->click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);

    LockUnlockCharacter& locked = w.button("Alpha", *w.ranger, true);
    Button& card = *locked.object().get<Button>();
    w.engine.tick();
    card.click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);
    locked.object().setActive(false);
    locked.object().setActive(true);  // enabled again: still one gate, still shut
    EXPECT_EQ(card.pressGateCount(), 1u);
    card.click();
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);
}

TEST(LockUnlockCharacter, WithNoCharacterChosenYetTheFlagStaysDown) {
    CharacterWindowWorld w;
    LockUnlockCharacter& locked = w.button("Commando", *w.commando, true);
    w.engine.tick();
    locked.onRewardedVodeoComplete(1);
    EXPECT_FALSE(Constants::isCharacterUnlockOnVideo);
    EXPECT_EQ(w.linesWith("characetr unlocked on video  2"), 0);
    EXPECT_EQ(w.linesWith("characetr unlocked on video  3  False"), 1);
    EXPECT_EQ(w.controller->objectToInstantiate.get(), w.commando);  // chosen all the same
}

TEST(LockUnlockCharacter, WithoutALoadedVideoNothingHappens) {
    CharacterWindowWorld w;
    LockUnlockCharacter& locked = w.button("Commando", *w.commando, true);
    w.engine.tick();
    locked.PlayVideo();
    locked.PlayVideoForGiftBox();
    w.watchVideo();
    EXPECT_EQ(w.prefs().getInt("Commando"), 0);
    EXPECT_EQ(w.adsRestarts, 0);
}

TEST(LockUnlockCharacter, TheGiftBoxOfferUnlocksResumesAndClosesThePopups) {
    CharacterWindowWorld w;
    w.startAds();
    LockUnlockCharacter& offer = w.button("Commando", *w.commando, true);
    w.engine.tick();
    w.engine.setTimeScale(0.f);  // the popup pauses play
    offer.PlayVideoForGiftBox();
    EXPECT_EQ(w.adsRestarts, 1);
    w.watchVideo();
    EXPECT_EQ(w.engine.timeScale(), 1.f);
    EXPECT_EQ(w.prefs().getInt("Commando"), 1);
    EXPECT_FALSE(w.icon(offer).activeSelf());
    EXPECT_FALSE(w.giftPopup->activeSelf());
    EXPECT_FALSE(w.premiumPanel->activeSelf());
    EXPECT_EQ(w.controller->objectToInstantiate.get(), nullptr);  // no choice made on this path
}

// ---- the forest ----------------------------------------------------------------------------------

struct EnvironmentWorld : FrontEndWorld {
    EnvirnomentSelection* selection = nullptr;
    Button* forest = nullptr;
    SceneObject* icon = nullptr;
    const Sprite* locked = nullptr;
    const Sprite* open = nullptr;

    explicit EnvironmentWorld(bool lockable = true) {
        addSoundManager();
        SceneObject& root = engine.create("Environments");
        root.setActive(false);
        selection = root.add<EnvirnomentSelection>();
        SceneObject& button = engine.create("Forest", &root.node());
        button.add<Image>();
        forest = button.add<Button>();
        forest->onClick.push_back(bind(*selection, "SelectEnv", 2));
        icon = &engine.create("VideoIcon", &root.node());
        locked = engine.addSprite("ForestLocked");
        open = engine.addSprite("ForestOpen");
        selection->LockCharacter = lockable;
        selection->unSelectedSprite = locked;
        selection->selectedSprite = open;
        selection->forestSelectionButton = forest;
        root.setActive(true);
        engine.tick();
    }
};

TEST(EnvirnomentSelection, TheForestIsLockedUnderItsButtonsNameUntilAVideo) {
    EnvironmentWorld w;
    EXPECT_EQ(w.selection->key(), "Forest");
    EXPECT_EQ(w.prefs().getInt("Forest", -1), 0);
    EXPECT_TRUE(w.icon->activeSelf());
    EXPECT_EQ(w.forest->image()->sprite, w.locked);

    w.selection->PlayVideo();  // no ad facade: only the click
    EXPECT_EQ(w.clicks(), 1);
    w.startAds();
    w.selection->PlayVideo();
    EXPECT_EQ(Constants::envSelected, 1);
    w.watchVideo();
    EXPECT_EQ(w.prefs().getInt("Forest"), 1);
    EXPECT_FALSE(w.icon->activeSelf());
    EXPECT_EQ(w.forest->image()->sprite, w.open);
    // The forest button's click actions ran, as a press would: the forest is chosen.
    EXPECT_EQ(Constants::envSelected, 2);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_env_unlock").rewarded, 1);
}

TEST(EnvirnomentSelection, PressingTheLockedForestOffersItsVideoAndKeepsTheEnvironment) {
    EnvironmentWorld w;
    Constants::envSelected = 1;
    w.forest->click();  // no video loaded: nothing is chosen
    EXPECT_EQ(Constants::envSelected, 1);
    w.startAds();
    w.forest->click();
    EXPECT_EQ(Constants::envSelected, 1);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_env_unlock").requested, 1);
    w.watchVideo();
    EXPECT_EQ(w.prefs().getInt("Forest"), 1);
    EXPECT_EQ(Constants::envSelected, 2);  // the reward pressed the button for the player
    Constants::envSelected = 0;
    w.forest->click();  // open now: a press chooses the forest without a video
    EXPECT_EQ(Constants::envSelected, 2);
    EXPECT_EQ(w.sdk.mediation->placementStats().at("on_env_unlock").requested, 1);
}

TEST(EnvirnomentSelection, AForestThatCannotBeLockedIsOpenAndEnvironmentsAreChosen) {
    EnvironmentWorld w(false);
    EXPECT_EQ(w.prefs().getInt("Forest", -1), 1);
    EXPECT_FALSE(w.icon->activeSelf());
    for (int env : {0, 2, 1}) {
        w.selection->SelectEnv(env);
        EXPECT_EQ(Constants::envSelected, env);
    }
    EXPECT_EQ(w.clicks(), 3);
}

// ---- the dots ------------------------------------------------------------------------------------

TEST(NewThingPreferences, EachTabHidesItsDotAndTheMainDotGoesWithBoth) {
    struct Case {
        const char* story;
        int animalStored, weaponStored;  // -1: absent
        std::vector<const char*> clicks;
        bool main, animal, weapon;  // shown afterwards
    };
    const Case cases[] = {
        {"first start", -1, -1, {}, true, true, true},
        {"the animal tab opened", -1, -1, {"animal"}, true, false, true},
        {"both tabs opened", -1, -1, {"animal", "weapon"}, false, false, false},
        {"the weapon tab in an earlier run, the animal tab now", 0, 1, {"animal"}, false, false, false},
        {"both in earlier runs", 1, 1, {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        FrontEndWorld w;
        if (c.animalStored >= 0) w.prefs().setInt("animalTabDotIcon", c.animalStored);
        if (c.weaponStored >= 0) w.prefs().setInt("weaponTabDotIcon", c.weaponStored);
        NewThingPreferences* dots = w.engine.create("Dots").add<NewThingPreferences>();
        SceneObject& mainDot = w.engine.create("MainDot");
        SceneObject& animalDot = w.engine.create("AnimalDot");
        SceneObject& weaponDot = w.engine.create("WeaponDot");
        dots->mainDotIcon = &mainDot;
        dots->animalTabDotIcon = &animalDot;
        dots->weaponTabDotIcon = &weaponDot;
        w.engine.tick();
        EXPECT_TRUE(w.prefs().hasKey("animalTabDotIcon"));
        EXPECT_TRUE(w.prefs().hasKey("weaponTabDotIcon"));
        for (const std::string click : c.clicks) click == "animal" ? dots->AnimalTabClicked() : dots->WeaponTabClicked();
        EXPECT_EQ(mainDot.activeSelf(), c.main);
        EXPECT_EQ(animalDot.activeSelf(), c.animal);
        EXPECT_EQ(weaponDot.activeSelf(), c.weapon);
    }
}

}  // namespace
}  // namespace vm
