/*
 * Drives the loading screen from Init: the bar animation and the start of the app-open ad SDK are
 * launched one after the other, and neither waits for the other. The end of the bar's tween moves
 * the game to the next scene, while the SDK's completion loads the first app-open ad. The ad
 * facade is initialised last, in the same call.
 */
#include "ads/LoadingManager.h"

#include "ads/AdManager.h"
#include "ads/AppOpenAdManager.h"
#include "ads/PopupGDPR.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/sdk/AppOpenSdk.h"
#include "platform/sdk/ConsentSdk.h"
#include "platform/sdk/SdkThreads.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(LoadingManager)
void LoadingManager::describe(TypeBuilder<LoadingManager>& t) {
    t.field("logo", &LoadingManager::logo)
        .field("imgLoading", &LoadingManager::imgLoading)
        .field("timeLoading", &LoadingManager::timeLoading).positive(3600)
        .state("startingInitAds", &LoadingManager::startingInitAds)
        .field("canvas", &LoadingManager::canvas)
        .field("popupGDPR", &LoadingManager::popupGDPR)
        .method("Init", &LoadingManager::Init);
}

void LoadingManager::onCreated() { appOpenAdManager = AppOpenAdManager::Instance(); }

void LoadingManager::Init() {
    startingInitAds = true;
    RunLoadingBar();
    StartAppOpenAds();
    if (AdManager* facade = AdManager::Instance.get()) facade->Init();
}

void LoadingManager::RunLoadingBar() {
    if (SceneObject* l = logo.get()) l->setActive(true);
    Image* bar = imgLoading.get();
    Tweens* tweens = engine().service<Tweens>();
    if (!bar || !tweens) return;
    // The callback holds a Ref and tests it when the bar is full, so it does nothing if the Ref no
    // longer yields the manager by then.
    Ref<LoadingManager> self(this);
    tweens->tweenFill(*bar, 1.f, timeLoading, [self] {
        if (LoadingManager* m = self.get()) m->OnLoadingBarFull();
    }, this);
}

void LoadingManager::OnLoadingBarFull() {
    if (SceneObject* c = canvas.get()) c->setActive(false);
    // The target follows the build order: from the scene with build index 0 this loads index 1.
    engine().loadSceneAsync(engine().activeScene().buildIndex() + 1);
}

void LoadingManager::StartAppOpenAds() {
    // Without consent to request ads the app-open ad SDK is not started at all, so no app-open ad
    // can be requested from here.
    const ConsentSdk* consent = engine().service<ConsentSdk>();
    if (!consent || !consent->canRequestAds()) {
        logInfo("App open ads not started: consent does not allow ad requests");
        return;
    }
    AppOpenSdk* sdk = engine().service<AppOpenSdk>();
    if (!sdk) return;
    // The completion captures this pointer by value, not the loading screen, and goes through
    // onMainThread so that LoadAOA runs there.
    AppOpenAdManager* manager = appOpenAdManager;
    sdk->initialize(onMainThread<>(engine(), [manager] {
        if (manager) manager->LoadAOA();
    }));
}

}  // namespace vm
