/*
 * Restores the shared static members to their start values and publishes them for session scripts
 * to read. Both halves work on the same statics: resetRunState assigns them one by one, and the
 * set-up registration hands RunState a reader for each.
 */
#include "game/Constants.h"

#include "platform/core/TypeRegistry.h"
#include "platform/data/EngineSetup.h"
#include "platform/data/RunState.h"

namespace vm {

VM_REGISTER(Constants)
void Constants::describe(TypeBuilder<Constants>&) {}

// These values repeat the initialisers in the class, so a changed default or a new member has to
// be entered in both places, or a second run in the process starts differently from the first.
void Constants::resetRunState() {
    isBossActive = false;
    firstFire = true;
    objectInhand = false;
    soundsPref = "soundsPref";
    envSelected = 1;
    flyAmount = "flyAmount";
    flying = true;
    showAd = false;
    scale = "up";
    isCharacterUnlockOnVideo = false;
    totalCoins = "totalCoins";
    GunPref = "gun";
    lastGunSelected = "lastGunSelected";
    selectedGunNumber = 0;
}

namespace {
// Every shared member, readable by session scripts as "Constants.<name>".
const EngineSetupRegistration kRunState("run state: shared constants", 400, [](Engine& e) {
    data::RunState& state = data::RunState::of(e);
    auto add = [&state](const char* name, auto* member) {
        // Captures the member's address, not its value, so a script sees the state at the moment
        // it reads.
        state.add(std::string("Constants.") + name, [member] { return nlohmann::json(*member); });
    };
    add("isBossActive", &Constants::isBossActive);
    add("firstFire", &Constants::firstFire);
    add("objectInhand", &Constants::objectInhand);
    add("soundsPref", &Constants::soundsPref);
    add("envSelected", &Constants::envSelected);
    add("flyAmount", &Constants::flyAmount);
    add("flying", &Constants::flying);
    add("showAd", &Constants::showAd);
    add("scale", &Constants::scale);
    add("isCharacterUnlockOnVideo", &Constants::isCharacterUnlockOnVideo);
    add("totalCoins", &Constants::totalCoins);
    add("GunPref", &Constants::GunPref);
    add("lastGunSelected", &Constants::lastGunSelected);
    add("selectedGunNumber", &Constants::selectedGunNumber);
});
}  // namespace

}  // namespace vm
