// A scene entered without a launch flow creates the ad and analytics facades from their templates,
// once per run: the ad facade is initialised, and reloading the scene makes no second copy.
#include <gtest/gtest.h>

#include "ads/AdManager.h"
#include "ads/IronSourceManager.h"
#include "analytics/FireBaseManager.h"
#include "game/FacadeStarter.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

TEST(FacadeStarter, CreatesMissingFacadesOncePerRun) {
    Engine engine;
    engine.setPrefs(PrefStore::inMemory());
    addSdkSimulators(engine);
    SceneObject& ads = engine.createTemplate("AdManager");
    ads.add<AdManager>();
    engine.create("IronSource", &ads.node()).add<IronSourceManager>()->appKey = "test-key";
    SceneObject& analytics = engine.createTemplate("FireBaseManager");
    analytics.add<FireBaseManager>();
    engine.addScene("GamePlay", [&](Engine& e) {
        FacadeStarter* starter = e.create("Launch").add<FacadeStarter>();
        starter->adManagerTemplate = &ads;
        starter->analyticsTemplate = &analytics;
    });

    engine.loadSceneNow("GamePlay");
    AdManager* facade = AdManager::Instance.get();
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(facade->mediation);  // initialised: the adapter was found on its first child
    ASSERT_TRUE(FireBaseManager::Instance);
    EXPECT_TRUE(facade->object().survivesSceneLoads());

    engine.loadScene("GamePlay");
    engine.tick();
    engine.tick();
    EXPECT_EQ(AdManager::Instance.get(), facade);
    EXPECT_EQ(engine.findAll<AdManager>().size(), 1u);
    EXPECT_EQ(engine.findAll<FireBaseManager>().size(), 1u);
}

}  // namespace
}  // namespace vm
