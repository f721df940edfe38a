#pragma once
// The kit's player rig with the game around it: the game's kit hooks installed, shared state and
// event hub back at their program-start values, the gameplay screen (with its hourglass, failure
// panel and gun dialogue) and the scene controller.
#include <gtest/gtest.h>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/kit/KitTestRig.h"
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

    GameController& addSceneController() {
        controller = engine.create("GameController").add<GameController>();
        return *controller;
    }

    /// Stamina in the preference store, as the gameplay screen keeps it.
    float stamina() const { return engine.prefs()->getFloat(Constants::flyAmount); }
    void setStamina(float s) { engine.prefs()->setFloat(Constants::flyAmount, s); }
};

}  // namespace vm::testing
