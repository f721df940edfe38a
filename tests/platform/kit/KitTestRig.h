#pragma once
// A player rig for the first-person kit tests: an engine with physics, on-screen input and an
// in-memory preference store; flat ground; the player (body, capsule, input controller, walker,
// player controller, lean pivot); the main camera with its camera and look controllers; the weapon
// object with the weapon inventory and its weapons; a full-screen fade.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/FullScreenFade.h"
#include "platform/kit/InputController.h"
#include "platform/kit/LookController.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"

namespace vm::testing {

struct KitRig {
    Engine engine;
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    Input* input = engine.addService(std::make_unique<Input>());

    SceneObject* ground = nullptr;
    SceneObject* player = nullptr;
    Body* body = nullptr;
    CapsuleCollider* capsule = nullptr;
    InputController* controls = nullptr;
    PlayerWalker* walker = nullptr;
    PlayerController* playerController = nullptr;
    SceneObject* camera = nullptr;
    CameraController* cameraController = nullptr;
    LookController* look = nullptr;
    SceneObject* weapons = nullptr;
    WeaponInventory* inventory = nullptr;
    FullScreenFade* fade = nullptr;
    SceneObject* fadeObject = nullptr;
    Image* fadeImage = nullptr;

    KitRig() { engine.setPrefs(PrefStore::inMemory()); }

    /// Flat static ground (top at y = 0), tagged "Ground".
    SceneObject& addGround() {
        ground = &engine.create("Ground");
        ground->setTag("Ground");
        ground->node().setPosition({0, -0.5f, 0});
        ground->add<BoxCollider>()->size = {200, 1, 200};
        return *ground;
    }

    /// The player standing at `at` (capsule centre 1 m above the ground under it).
    SceneObject& addPlayer(Vec3 at = {0, 1, 0}) {
        player = &engine.create("Player");
        player->setTag("Player");
        player->setLayer(11);
        player->node().setPosition(at);
        body = player->add<Body>();
        body->mass = 80.f;
        capsule = player->add<CapsuleCollider>();
        capsule->radius = 0.4f;
        capsule->height = 2.f;
        controls = player->add<InputController>();
        walker = player->add<PlayerWalker>();
        SceneObject& pivot = engine.create("LeanPivot", &player->node());
        walker->leanPivot = &pivot;
        playerController = player->add<PlayerController>();
        return *player;
    }

    /// The main camera with its controllers and the (empty) weapon inventory below it.
    SceneObject& addCamera() {
        camera = &engine.create("Main Camera");
        camera->add<Camera>();
        cameraController = camera->add<CameraController>();
        look = camera->add<LookController>();
        cameraController->playerObj = player;
        look->playerObj = player;
        weapons = &engine.create("Weapons", &camera->node());
        cameraController->weaponObj = weapons;
        inventory = weapons->add<WeaponInventory>();
        inventory->playerObj = player;
        inventory->switchTime = 0.f;
        return *camera;
    }

    /// A weapon object of type U appended to the weapon order; its number is its index.
    template <class U = WeaponUnit>
    U& addWeapon(const std::string& name, bool held = false) {
        SceneObject& o = engine.create(name, &weapons->node());
        U* unit = o.add<U>();
        unit->weaponNumber = int(inventory->weaponOrder.size());
        unit->haveWeapon = held;
        unit->fireSound = nullptr;
        inventory->weaponOrder.emplace_back(&o);
        return *unit;
    }

    /// A full-screen fade on its own object, with a hidden fade object and image.
    FullScreenFade& addFade() {
        SceneObject& holder = engine.create("Fade");
        fade = holder.add<FullScreenFade>();
        fadeObject = &engine.create("FadeImage", &holder.node());
        fadeImage = fadeObject->add<Image>();
        fadeObject->setActive(false);
        fade->fadeObject = fadeObject;
        fade->fadeImage = fadeImage;
        playerController->fade = fade;
        return *fade;
    }

    /// Ground, player, camera, and a fade.
    void addAll() {
        addGround();
        addPlayer();
        addCamera();
        addFade();
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine.tick();
    }
    /// Ticks until `seconds` of game time have passed, or play is paused.
    void runGameSeconds(double seconds) {
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end && engine.timeScale() > 0.f) engine.tick();
    }
};

}  // namespace vm::testing
