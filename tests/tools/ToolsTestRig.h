#pragma once
// The kit's player rig with the game around it: the game's kit hooks installed, shared state and
// event hub back at their program-start values, the gameplay screen (with its hourglass, failure
// panel and gun dialogue) and the scene controller.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdManager.h"
#include "ads/AdsTestWorld.h"
#include "ads/IronSourceManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/kit/KitTestRig.h"
#include "platform/sdk/SdkSimulators.h"
#include "tools/FirstPersonKitHooks.h"
#include "tools/GameWeaponUnit.h"

namespace vm::testing {

struct ToolsRig : KitRig {
    GameUIController* ui = nullptr;
    GameController* controller = nullptr;
    SceneObject* hourGlass = nullptr;
    SceneObject* failedPanel = nullptr;
    SceneObject* dialogue = nullptr;

    ToolsRig() {
        Constants::resetRunState();
        EventManager::clearAllHandlers();
        FirstPersonKitHooks::install(engine);
    }
    ~ToolsRig() {
        EventManager::clearAllHandlers();
        Constants::resetRunState();
    }

    /// The gameplay screen with the parts the kit hooks and the pickups use.
    GameUIController& addGameplayScreen() {
        SceneObject& canvas = engine.create("GameplayUI");
        ui = canvas.add<GameUIController>();
        hourGlass = &engine.create("HourGlass", &canvas.node());
        failedPanel = &engine.create("FailedPanel", &canvas.node());
        failedPanel->setActive(false);
        dialogue = &engine.create("VideoPermissionDialogue", &canvas.node());
        dialogue->setActive(false);
        ui->hourGlassUI = hourGlass;
        ui->failedPanel = failedPanel;
        ui->videoPermissionDialogue = dialogue;
        return *ui;
    }

    /// The SDK simulators and the ad facade, initialised, with the first ads loaded (quick ads:
    /// loads 0.2 s, videos 1 s of real time; `mediation` overrides single settings).
    SdkSimulators sdk;
    void startAds(const nlohmann::json& mediation = nlohmann::json::object()) {
        sdk = addSdkSimulators(engine);
        std::string why;
        ASSERT_TRUE(sdk.mediation->configure(quickAds(mediation), why)) << why;
        SceneObject& root = engine.create("AdManager");
        AdManager* facade = root.add<AdManager>();
        engine.create("IronSource", &root.node()).add<IronSourceManager>()->appKey = "vellomark-key";
        ticks(1);
        facade->Init();
        engine.runFor(1.0);
    }
    /// Show requests the mediation simulator saw for `placement`.
    int adsRequested(const std::string& placement) const {
        if (!sdk.mediation) return 0;
        auto it = sdk.mediation->placementStats().find(placement);
        return it == sdk.mediation->placementStats().end() ? 0 : it->second.requested;
    }

    GameController& addSceneController() {
        controller = engine.create("GameController").add<GameController>();
        return *controller;
    }

    /// Stamina in the preference store, as the gameplay screen keeps it.
    float stamina() const { return engine.prefs()->getFloat(Constants::flyAmount); }
    void setStamina(float s) { engine.prefs()->setFloat(Constants::flyAmount, s); }
};

}  // namespace vm::testing
