// The ad facade's template in the content folder: a copy of it is a working facade with the
// adapter on its first child.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ads/AdManager.h"
#include "ads/IronSourceManager.h"
#include "analytics/FireBaseManager.h"
#include "platform/data/Content.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

// Reads the whole file. One that cannot be opened gives an empty string here rather than an error.
std::string readContentFile(const std::string& relative) {
    std::ifstream in(std::string(VM_SOURCE_DIR) + "/content/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pairs an empty inline scene with the real template files, so the scene itself brings no facade
// and the ones counted later come from the test's own copies.
std::shared_ptr<const data::Content> facadeContent() {
    data::ContentReader reader;
    reader.readBuild(R"({"scenes": ["Boot"]})", "build.json");
    reader.readScene(R"({"scene": "Boot", "objects": []})", "scenes/Boot.json");
    reader.readResources(readContentFile("resources/AdManager.json"), "resources/AdManager.json");
    reader.readResources(readContentFile("resources/FireBaseManager.json"), "resources/FireBaseManager.json");
    return reader.finish();
}

// Follows one copy from creation through Init, then adds a second to check that the first remains
// alone.
TEST(AdManagerTemplate, ACopyIsAFacadeWithTheAdapterOnItsFirstChild) {
    Engine engine;
    auto sdk = addSdkSimulators(engine);
    data::installContent(engine, facadeContent());
    engine.loadSceneNow("Boot");

    SceneObject* stored = engine.resource("AdManager");
    ASSERT_NE(stored, nullptr);
    SceneObject& copy = engine.instantiate(*stored);
    // Holds straight after instantiate, before a tick or Init, and points at the copy's component.
    ASSERT_EQ(AdManager::Instance.get(), copy.get<AdManager>());
    // Fatal on failure, since the next line takes child 0.
    ASSERT_GE(copy.node().childCount(), 1u);
    auto* adapter = copy.node().child(0)->object().get<IronSourceManager>();
    ASSERT_NE(adapter, nullptr);
    EXPECT_FALSE(adapter->appKey.empty());
    EXPECT_TRUE(copy.survivesSceneLoads());

    AdManager::Instance->Init();
    EXPECT_EQ(AdManager::Instance->mediation.get(), adapter);
    // Index 1 is the second call the simulator recorded. The string also fixes the order of the ad
    // formats.
    EXPECT_EQ(sdk.mediation->calls().at(1), "init(" + adapter->appKey + ": rewardedVideo, interstitial, banner)");

    // A second copy (a later scene's) removes itself.
    engine.instantiate(*stored);
    // The count below is taken only after a full tick has run with both copies made.
    engine.tick();
    EXPECT_EQ(engine.findAll<AdManager>().size(), 1u);

    SceneObject& analytics = engine.instantiate(*engine.resource("FireBaseManager"));
    EXPECT_EQ(FireBaseManager::Instance.get(), analytics.get<FireBaseManager>());
}

}  // namespace
}  // namespace vm
