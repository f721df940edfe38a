/*
 * Lets the player pick the environment of the next game and unlock the forest one by watching a
 * rewarded video. onEnabled takes the unlock key from the forest button and has VideoUnlock set up
 * the lock; while locked, a press leads to PlayVideo. The ad's reward calls
 * onRewardedVodeoComplete, which records the unlock and then runs the button's own click actions.
 */
#include "frontend/EnvirnomentSelection.h"

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "frontend/VideoUnlock.h"
#include "game/Constants.h"
#include "game/SoundManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(EnvirnomentSelection)
void EnvirnomentSelection::describe(TypeBuilder<EnvirnomentSelection>& t) {
    t.field("LockCharacter", &EnvirnomentSelection::LockCharacter)
        .field("videoIcon", &EnvirnomentSelection::videoIcon)
        .field("unSelectedSprite", &EnvirnomentSelection::unSelectedSprite)
        .field("selectedSprite", &EnvirnomentSelection::selectedSprite)
        .field("forestSelectionButton", &EnvirnomentSelection::forestSelectionButton)
        // The environment the next game plays, for the screen's marker.
        .state("envSelected", [](const EnvirnomentSelection&) { return Constants::envSelected; })
        .method("PlayVideo", &EnvirnomentSelection::PlayVideo)
        .method("onRewardedVodeoComplete", &EnvirnomentSelection::onRewardedVodeoComplete)
        .method("SelectEnv", &EnvirnomentSelection::SelectEnv);
}

void EnvirnomentSelection::onEnabled() {
    Button* forest = forestSelectionButton.get();
    if (!forest) {
        logError("EnvirnomentSelection: no forest button set, so there is no environment key");
        return;
    }
    // The name of the button's object is the unlock key, used again in onRewardedVodeoComplete;
    // renaming that object changes the key.
    name_ = forest->object().name();
    VideoUnlock::prepare(*this, name_, LockCharacter, videoIcon, object(), forest->image(), unSelectedSprite);
    // While locked, a press of the forest button offers the video, as its icon does.
    VideoUnlock::lockButton(*this, forest, name_, [this] { PlayVideo(); });
}

void EnvirnomentSelection::onDisabled() {
    // Removes the press gates held in this object's name; the next onEnabled calls lockButton
    // again.
    if (Button* forest = forestSelectionButton.get()) forest->removePressGates(*this);
}

void EnvirnomentSelection::PlayVideo() {
    SoundManager::buttonSoundIfAny();
    AdManager* ads = AdManager::Instance.get();
    // With no ad manager or no loaded video, the press does nothing beyond its sound.
    if (!ads || !ads->IsLoadedRV()) return;
    // The callback captures this, so it goes through rewardWhileAlive along with the object it
    // needs.
    ads->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int reward) { onRewardedVodeoComplete(reward); }),
                        Placements::EnvironmentUnlock);
}

void EnvirnomentSelection::onRewardedVodeoComplete(int /*reward*/) {
    if (name_.empty()) return;  // never enabled with a forest button: nothing to unlock or press
    VideoUnlock::grant(*this, name_, videoIcon.get());
    Button* forest = forestSelectionButton.get();
    if (!forest) return;
    if (Image* image = forest->image(); image && selectedSprite) image->setSprite(selectedSprite);
    // Does what a click on the button does, so the player need not press again. It comes after
    // grant, so the unlock is recorded first.
    forest->runClickActions();
}

void EnvirnomentSelection::SelectEnv(int env) {
    SoundManager::buttonSoundIfAny();
    // Kept in Constants rather than in this object; the envSelected state in describe reads the
    // same value.
    Constants::envSelected = env;
}

}  // namespace vm
