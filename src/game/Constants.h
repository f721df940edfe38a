#pragma once
// Shared state of the whole run: static members that behaviours in different scenes read and write
// without holding references to one another. Scene loads never reset them.
#include <string>

#include "platform/core/Behaviour.h"

namespace vm {

class Constants : public Behaviour {
    VM_BEHAVIOUR(Constants, Behaviour)

public:
    /// A boss challenge is running.
    static inline bool isBossActive = false;
    /// The NPC agents of the current gameplay scene have been woken by the player's first ordinary shot.
    static inline bool firstFire = true;
    /// The grab laser holds something.
    static inline bool objectInhand = false;
    /// Name of the sound-setting key.
    static inline std::string soundsPref = "soundsPref";
    /// Selected environment: 0 landscape, 1 city, 2 forest.
    static inline int envSelected = 1;
    /// Name of the stamina key.
    static inline std::string flyAmount = "flyAmount";
    /// Stamina refill flag; set again whenever the stamina is refilled by video, never cleared.
    static inline bool flying = true;
    /// The main menu has been reached in this run, so app-open ads may show on return to the foreground.
    static inline bool showAd = false;
    /// Mode of the scaling weapons: "up", "down" or "booster".
    static inline std::string scale = "up";
    /// A character was just unlocked by a rewarded video; the next choice is marked video-unlocked.
    static inline bool isCharacterUnlockOnVideo = false;
    /// Name of the coin balance key.
    static inline std::string totalCoins = "totalCoins";
    /// Common beginning of the gun keys ("gun0", "gun1", ...).
    static inline std::string GunPref = "gun";
    /// Name of the key of the gun shown last in the shop.
    static inline std::string lastGunSelected = "lastGunSelected";
    /// Weapon number of the gun chosen in the shop; the player starts holding it.
    static inline int selectedGunNumber = 0;

    /// Puts every member back to its value at program start (a fresh run in the same process).
    static void resetRunState();

    void onFirstFrame() override {}
};

/// Names of the preference keys that are not held in a Constants member.
namespace PrefKeys {
inline constexpr const char* Sound = "Sound";
inline constexpr const char* animalTabDotIcon = "animalTabDotIcon";
inline constexpr const char* weaponTabDotIcon = "weaponTabDotIcon";
inline constexpr const char* tutotrialShown = "tutotrialShown";
inline constexpr const char* IronSource_Consent = "IronSource_Consent";
/// The first-person kit's own key, read when the player controller starts; the game never writes it.
inline constexpr const char* GameType = "Game Type";
}  // namespace PrefKeys

}  // namespace vm
