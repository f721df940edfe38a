#pragma once
// The loading screen that the consent popup releases: Init fills the loading bar over timeLoading
// seconds and then hides the canvas and loads the next scene of the build order; in the same call it
// starts the app-open ad SDK (when consent allows ad requests), whose completion loads the first
// app-open ad, and initialises the ad facade, which hands the mediation SDK the consent just stored.
//
// A Singleton found through the stored template "LoadingManager" when no scene holds one; a found
// instance is kept across scene loads. Its creation step takes the app-open ad component instead of
// running the singleton base's duplicate test.
#include "game/Singleton.h"
#include "platform/core/Object.h"

namespace vm {

class AppOpenAdManager;
class Image;
class PopupGDPR;

class LoadingManager : public Singleton<LoadingManager> {
    VM_BEHAVIOUR(LoadingManager, Singleton<LoadingManager>)

public:
    static SingletonAttribute singletonAttribute() { return {"LoadingManager", true}; }

    /// Shown when the bar starts.
    Ref<SceneObject> logo;
    /// The loading bar; its fill grows to 1.
    Ref<Image> imgLoading;
    /// Seconds the bar takes to fill.
    float timeLoading = 5.f;
    /// Init has run (the ad test screen reads it).
    bool startingInitAds = false;
    /// Taken when the behaviour is created.
    AppOpenAdManager* appOpenAdManager = nullptr;
    /// The loading screen's canvas, hidden when the bar is full.
    Ref<SceneObject> canvas;
    /// The consent popup of this scene.
    Ref<PopupGDPR> popupGDPR;

    /// Replaces the singleton base's creation step: no duplicate test.
    void onCreated() override;
    void onFirstFrame() override {}
    void Init() override;

private:
    void RunLoadingBar();
    void OnLoadingBarFull();
    void StartAppOpenAds();
};

}  // namespace vm
