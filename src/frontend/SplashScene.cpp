/*
 * Runs the launch screen: a tween fills the bar and its completion callback loads the next scene,
 * while ads are initialised in the meantime.
 */
#include "frontend/SplashScene.h"

#include "ads/AdManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(SplashScene)
void SplashScene::describe(TypeBuilder<SplashScene>& t) {
    t.field("imgLoading", &SplashScene::imgLoading)
        .field("timeLoading", &SplashScene::timeLoading).positive(3600)
        .method("loadNextScene", &SplashScene::loadNextScene);
}

void SplashScene::onFirstFrame() {
    Image* bar = imgLoading.get();
    Tweens* tweens = engine().service<Tweens>();
    if (bar && tweens) {
        // Passing this as the last argument ties the tween to this behaviour, whose loadNextScene
        // the callback uses.
        tweens->tweenFill(*bar, 1.f, timeLoading, [this] { loadNextScene(); }, this);
    } else {
        // Without a bar (or a tween service) there is nothing to wait for.
        logError("SplashScene: no loading bar to fill; loading the next scene at once");
        loadNextScene();
    }
    // Comes after the tween is started, and a missing ad manager does not hold up the scene
    // change.
    if (AdManager* ads = AdManager::Instance.get()) ads->Init();
}

void SplashScene::loadNextScene() { engine().loadSceneAsync(engine().activeScene().buildIndex() + 1); }

}  // namespace vm
