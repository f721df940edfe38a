#pragma once
// A world for the launch-flow tests: the ads world (engine, in-memory preferences, every SDK
// simulator, the ad facade) plus tweens, quick app-open and consent SDKs, and a loading scene built
// like content/scenes/Loading.json: the consent popup with its two buttons, the loading bar, logo and
// canvas, the loading screen, the app-open ad launcher with its consent controller. The shared state
// goes back to its program-start values around each test.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ads/AdsTestWorld.h"
#include "ads/AppOpenAdLauncher.h"
#include "ads/AppOpenAdManager.h"
#include "ads/ConsentController.h"
#include "ads/LoadingManager.h"
#include "ads/PopupGDPR.h"
#include "game/Constants.h"
#include "platform/core/KeepAcrossLoads.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm::testing {

/// App-open SDK: initialisation 0.1 s, loads 0.2 s, an ad 1 s on screen.
inline nlohmann::json quickAppOpen(const nlohmann::json& changes = nlohmann::json::object()) {
    nlohmann::json s = {{"initSeconds", 0.1}, {"loadSeconds", 0.2}, {"adSeconds", 1.0}};
    s.update(changes);
    return s;
}
/// Consent SDK: refresh 0.1 s, the form answered 0.2 s after it opened.
inline nlohmann::json quickConsent(const nlohmann::json& changes = nlohmann::json::object()) {
    nlohmann::json s = {{"updateSeconds", 0.1}, {"formSeconds", 0.2}};
    s.update(changes);
    return s;
}

struct LaunchWorld : AdsWorld {
    Ref<LoadingManager> loading;
    Ref<PopupGDPR> popup;
    Ref<AppOpenAdLauncher> launcher;
    Ref<Image> bar;

    explicit LaunchWorld(const nlohmann::json& consent = quickConsent(), const nlohmann::json& appOpen = quickAppOpen()) {
        Constants::resetRunState();
        engine.addService(std::make_unique<Tweens>(engine));
        std::string why;
        EXPECT_TRUE(sdk.appOpen->configure(appOpen, why)) << why;
        EXPECT_TRUE(sdk.consent->configure(consent, why)) << why;
    }
    ~LaunchWorld() { Constants::resetRunState(); }

    /// The loading scene, registered as "Loading" between "SplashScene" and "MainMenu" (both empty
    /// unless the test adds them first); `withLauncher` false leaves the launcher out.
    void addScenes(bool withLauncher = true) {
        if (!engine.hasScene("SplashScene")) engine.addScene("SplashScene", [](Engine&) {});
        if (!engine.hasScene("MainMenu")) engine.addScene("MainMenu", [](Engine&) {});
        if (!engine.hasScene("Other")) engine.addScene("Other", [](Engine&) {});
        engine.addScene("Loading", [this, withLauncher](Engine& e) {
            buildFacade();
            if (withLauncher) {
                SceneObject& l = e.create("AppOpenAdLauncher");
                l.add<KeepAcrossLoads>();
                ConsentController* controller = l.add<ConsentController>();
                AppOpenAdLauncher* launch = l.add<AppOpenAdLauncher>();
                launch->_consentController = controller;
                launcher = launch;
            }
            SceneObject& canvas = e.create("Canvas");
            SceneObject& logo = e.create("Logo", &canvas.node());
            logo.setActive(false);
            SceneObject& barObject = e.create("LoadingBar", &canvas.node());
            bar = barObject.add<Image>();
            bar->setFillAmount(0.f);
            SceneObject& popupObject = e.create("ConsentPopup", &canvas.node());
            popup = popupObject.add<PopupGDPR>();
            popup->privacyLink = "https://example.test/privacy";
            popup->btnAgree = e.create("Agree", &popupObject.node()).add<Button>();
            popup->btnNoAgree = e.create("NoAgree", &popupObject.node()).add<Button>();
            popup->SetUp();
            SceneObject& lm = e.create("LoadingManager");
            loading = lm.add<LoadingManager>();
            loading->logo = &logo;
            loading->imgLoading = bar;
            loading->canvas = &canvas;
            loading->popupGDPR = popup;
        });
        engine.setBuildOrder({"SplashScene", "Loading", "MainMenu"});
    }

    void startLoading(bool withLauncher = true) {
        addScenes(withLauncher);
        engine.loadSceneNow("Loading");
    }

    AppOpenAdManager& appOpen() { return *AppOpenAdManager::Instance(); }
    std::vector<std::string> appOpenCalls() const { return engine.service<SdkJournal>()->callsOf("appOpen"); }
    int appOpenLoads() const {
        int n = 0;
        for (const auto& c : appOpenCalls()) n += c.rfind("load(", 0) == 0;
        return n;
    }
    int appOpenShows() const {
        int n = 0;
        for (const auto& c : appOpenCalls()) n += c.rfind("show(", 0) == 0;
        return n;
    }
};

}  // namespace vm::testing
