// A display of live state: it shows what its source holds each frame, in words (a format with one
// hole per value, or a word picked from a list), as a fill over a maximum, or as a picked sprite,
// and it writes nothing but its own widgets.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/ValueDisplay.h"

namespace vm {
namespace {

// One object carries the text, the image and the display together, so a single engine tick updates
// every output a test looks at. The engine has to stay the first member: members are initialized
// in declaration order, and the ones below are created from it.
struct Shown {
    Engine engine;
    SceneObject& widget = engine.create("Readout");
    Text* text = widget.add<Text>();
    Image* image = widget.add<Image>();
    ValueDisplay* display = widget.add<ValueDisplay>();
};

TEST(ValueDisplay, ShowsAStoredNumberAndFieldsInItsFormatAndFollowsThemFrameByFrame) {
    Shown s;
    // The store has to be in place first, because the next line writes through the pointer that
    // prefs() returns.
    s.engine.setPrefs(PrefStore::inMemory());
    s.engine.prefs()->setInt("totalCoins", 500);
    Slider* slider = s.engine.create("Source").add<Slider>();
    slider->minValue = 2.f, slider->maxValue = 7.4f;
    s.display->prefKey = "totalCoins";
    s.display->source = slider;
    s.display->fields = {"minValue", "maxValue"};
    // Holes are filled from left to right: the stored number comes first, then the fields in list
    // order, so 500 goes before minValue and maxValue.
    s.display->format = "{} coins, {} to {}";
    s.engine.tick();
    EXPECT_EQ(s.text->text, "500 coins, 2 to 7");
    s.engine.prefs()->setInt("totalCoins", 200);
    // 9.6 shows as 10, where cutting off the fraction would give 9. The earlier 7.4 shows as 7,
    // where rounding up would give 8. Together they pin rounding to the nearest whole number.
    slider->maxValue = 9.6f;
    s.engine.tick();
    EXPECT_EQ(s.text->text, "200 coins, 2 to 10") << "numbers are rounded to whole ones";
    EXPECT_EQ(s.engine.prefs()->getInt("totalCoins"), 200) << "only read";
}

TEST(ValueDisplay, AMissingSourceOrFieldLeavesItsHoleEmpty) {
    Shown s;
    Slider* slider = s.engine.create("Source").add<Slider>();
    s.display->source = slider;
    s.display->fields = {"noSuchField"};
    s.display->format = "ammo {} left";
    s.engine.tick();
    // Two spaces remain because only the hole is emptied; the words around it stay.
    EXPECT_EQ(s.text->text, "ammo  left");
    s.engine.destroyImmediate(slider->object());
    // This field does exist on a slider, so the hole can now be empty only because the source is
    // gone. The display still has the destroyed slider set as its source when the next frame runs.
    s.display->fields = {"maxValue"};
    s.engine.tick();
    EXPECT_EQ(s.text->text, "ammo  left") << "a destroyed source reads nothing";
}

TEST(ValueDisplay, TheFirstValuePicksAWordAndASpriteAndFillsOverItsMaximum) {
    Shown s;
    SceneObject& holder = s.engine.create("Inventory");
    WeaponInventory* inventory = holder.add<WeaponInventory>();
    s.display->source = inventory;
    s.display->fields = {"currentWeapon"};
    s.display->words = {"Pistol", "Rifle"};
    const Sprite pistol{"Pistol"}, rifle{"Rifle"};
    s.display->sprites = {&pistol, &rifle};
    s.display->fillMax = 4.f;
    // The rows depend on their order. Weapon 3 is outside both lists, so the word becomes empty
    // but the sprite stays the pistol that the row before it picked. The fill ignores the lists: 1
    // / 4 is 0.25, 3 / 4 is 0.75, and -1 / 4 is held at 0.
    const struct {
        int weapon;
        const char* word;
        const Sprite* sprite;
        float fill;
    } cases[] = {{1, "Rifle", &rifle, 0.25f}, {0, "Pistol", &pistol, 0.f}, {3, "", &pistol, 0.75f}, {-1, "", &pistol, 0.f}};
    for (const auto& c : cases) {
        inventory->currentWeapon = c.weapon;
        s.engine.tick();
        EXPECT_EQ(s.text->text, c.word) << c.weapon;
        EXPECT_EQ(s.image->sprite, c.sprite) << c.weapon << ": out of the list, the sprite stays";
        EXPECT_FLOAT_EQ(s.image->fillAmount(), c.fill) << c.weapon;
    }
}

TEST(ValueDisplay, AMarkerShowsOnlyWhileTheFirstValueIsItsOwn) {
    Shown s;
    WeaponInventory* inventory = s.engine.create("Inventory").add<WeaponInventory>();
    s.display->source = inventory;
    s.display->fields = {"currentWeapon"};
    // A format without holes is shown as it stands, so the weapon number decides only whether the
    // widgets are enabled.
    s.display->format = "Chosen";
    s.display->shownAt = 2;
    // The value 2 comes twice, so the marker must also return after being hidden. The display
    // therefore has to keep reading its source while its text and image are disabled.
    for (const auto& [weapon, shown] : {std::pair{0, false}, {2, true}, {3, false}, {2, true}}) {
        inventory->currentWeapon = weapon;
        s.engine.tick();
        EXPECT_EQ(s.text->enabled(), shown) << weapon;
        EXPECT_EQ(s.image->enabled(), shown) << weapon;
    }
}

TEST(ValueDisplay, AMarkerForAWordShowsWhileTheReferencedObjectHasThatName) {
    Shown s;
    WeaponInventory* inventory = s.engine.create("Inventory").add<WeaponInventory>();
    SceneObject& ranger = s.engine.create("Ranger");
    SceneObject& raider = s.engine.create("Raider");
    s.display->source = inventory;
    s.display->fields = {"playerObj"};
    s.display->shownFor = "Raider";
    // The first pair covers a null reference: there is no name to compare, so the marker is
    // hidden. Ranger then shows that a reference with another name is not enough.
    for (auto [chosen, shown] : {std::pair<SceneObject*, bool>{nullptr, false}, {&ranger, false}, {&raider, true}}) {
        inventory->playerObj = chosen;
        s.engine.tick();
        EXPECT_EQ(s.text->enabled(), shown) << (chosen ? chosen->name() : "none");
    }
}

TEST(ValueDisplay, TheInventoryShowsTheClipAndReserveOfTheWeaponInHand) {
    Shown s;
    SceneObject& holder = s.engine.create("Inventory");
    WeaponInventory* inventory = holder.add<WeaponInventory>();
    s.display->source = inventory;
    // Both fields are read from the inventory, but their numbers come from the weapon unit it
    // points to: bulletsLeft fills the first hole and ammo the second. Without a unit both read 0
    // and are not left empty.
    s.display->fields = {"clipInHand", "reserveInHand"};
    s.display->format = "{} / {}";
    s.engine.tick();
    EXPECT_EQ(s.text->text, "0 / 0") << "no weapon in hand";
    WeaponUnit* unit = s.engine.create("Rifle").add<WeaponUnit>();
    unit->bulletsLeft = 17, unit->ammo = 90;
    inventory->CurrentWeaponBehaviorComponent = unit;
    s.engine.tick();
    EXPECT_EQ(s.text->text, "17 / 90");
    unit->bulletsLeft = 16;
    s.engine.tick();
    EXPECT_EQ(s.text->text, "16 / 90") << "a shot shows at once";
}

}  // namespace
}  // namespace vm
