/*
 * Keeps the video lock of a menu item in one preference value and reflects it in an icon and a
 * button gate. prepare sets the default and the icon, lockButton installs the gate, and grant
 * opens the item; the gate reads the stored value at press time, so it needs no update after a
 * grant.
 */
#include "frontend/VideoUnlock.h"

#include "game/Constants.h"
#include "platform/data/GameEvents.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm::VideoUnlock {

void prepare(const Behaviour& self, const std::string& key, bool lockable, Ref<SceneObject>& videoIcon,
             const SceneObject& iconOwner, Image* image, const Sprite* unSelectedSprite) {
    PrefStore* prefs = self.engine().prefs();
    if (prefs) {
        // An item that is not lockable overwrites even a stored 0, while a lockable one keeps what
        // it has, so an earned unlock survives.
        if (!lockable) prefs->setInt(key, 1);
        else if (!prefs->hasKey(key)) prefs->setInt(key, 0);
    }
    if (!videoIcon) videoIcon = iconOwner.findChild(kVideoIcon);
    // Without a preference store the icon shows, in agreement with locked(), which then reports
    // the item as locked.
    if (SceneObject* icon = videoIcon.get()) icon->setActive(!prefs || prefs->getInt(key) == 0);
    if (unSelectedSprite && image) image->setSprite(unSelectedSprite);
}

void grant(const Behaviour& self, const std::string& key, SceneObject* videoIcon) {
    if (key.empty()) return;  // never enabled: there is no key to store the unlock under
    if (PrefStore* prefs = self.engine().prefs()) {
        prefs->setInt(key, 1);
        const int coins = prefs->getInt(Constants::totalCoins);
        // The balance is passed as both before and after because a video costs no coins.
        GameEvents::unlock(self.engine(), key, "video", coins, coins);
    }
    if (videoIcon) videoIcon->setActive(false);
}

bool locked(const Behaviour& self, const std::string& key) {
    if (key.empty()) return true;  // never enabled: nothing says it is open
    const PrefStore* prefs = self.engine().prefs();
    return !prefs || prefs->getInt(key) == 0;
}

void lockButton(Behaviour& self, Button* button, const std::string& key, std::function<void()> offer) {
    if (!button) return;
    // Removing the old gate first keeps repeated enables from stacking gates that would each make
    // the offer.
    button->removePressGates(self);
    const Behaviour* owner = &self;
    // Key and offer are captured by value because the gate outlives this call; returning true lets
    // the press through, false stops it after the offer.
    button->addPressGate(self, [owner, key, offer = std::move(offer)] {
        if (!locked(*owner, key)) return true;
        offer();
        return false;
    });
}

}  // namespace vm::VideoUnlock
