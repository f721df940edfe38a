#pragma once
// A small world for the NPC tests: an engine with physics, navigation, input and an in-memory
// preference store; flat ground tagged "Ground"; the "NPC Manager" with the target registry; the
// player (a kinematic body, body capsule, lean pivot with its collider, player controller and a
// walker whose flags the tests set by hand); the main camera with its camera controller and the
// weapon inventory holding a rifle (weapon 0) and a knife (weapon 1). Shared state and the event
// hub are put back to their program-start values before and after each test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "npc/AI.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/InputController.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/npc/NpcDamageReceiver.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/NavSettings.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"
#include "tools/GameWeaponUnit.h"

namespace vm::npctest {

constexpr int kNpcLayer = 13;

struct NpcWorld {
    Engine engine;
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    Navigation* nav = engine.addService(std::make_unique<Navigation>(engine));
    Input* input = engine.addService(std::make_unique<Input>());

    SceneObject* ground = nullptr;
    SceneObject* manager = nullptr;
    TargetRegistry* registry = nullptr;
    SceneObject* player = nullptr;
    CapsuleCollider* capsule = nullptr;
    PlayerWalker* walker = nullptr;
    PlayerController* playerController = nullptr;
    SceneObject* leanPivot = nullptr;
    SphereCollider* leanCol = nullptr;
    SceneObject* camera = nullptr;
    CameraController* cameraController = nullptr;
    WeaponInventory* inventory = nullptr;
    GameWeaponUnit* rifle = nullptr;
    GameWeaponUnit* knife = nullptr;
    /// Added to the scene when set: the hub, whose first frame makes new NPCs wait for the first shot.
    bool withHub = false;

    NpcWorld() {
        Constants::resetRunState();
        EventManager::clearAllHandlers();
        engine.setPrefs(PrefStore::inMemory());
    }
    ~NpcWorld() {
        EventManager::clearAllHandlers();
        Constants::resetRunState();
    }

    /// Builds and loads the scene; `more` adds objects inside the scene build.
    void load(const std::function<void(NpcWorld&)>& more = {}) {
        engine.addScene("Arena", [this, more](Engine& e) {
            build(e);
            if (more) more(*this);
        });
        engine.loadSceneNow("Arena");
    }

    void build(Engine& e) {
        SceneObject& settings = e.create("NavSettings");
        settings.add<NavSettings>()->cellSize = 0.25f;
        ground = &e.create("Ground");
        ground->setTag("Ground");
        ground->node().setPosition({0, -0.5f, 0});
        ground->add<BoxCollider>()->size = {80, 1, 80};

        manager = &e.create(TargetRegistry::kObjectName);
        registry = manager->add<TargetRegistry>();
        if (withHub) e.create("EventManager").add<EventManager>();

        player = &e.create("Player");
        player->setTag("Player");
        player->setLayer(11);
        player->node().setPosition({0, 1, 0});
        Body* body = player->add<Body>();
        body->isKinematic = true;
        capsule = player->add<CapsuleCollider>();
        capsule->radius = 0.4f;
        capsule->height = 2.f;
        player->add<InputController>();
        walker = player->add<PlayerWalker>();
        walker->setEnabled(false);  // its flags are the tests' to set
        walker->capsule = capsule;
        leanPivot = &e.create("LeanPivot", &player->node());
        leanPivot->setLayer(11);
        leanPivot->node().setLocalPosition({0, 0.85f, 0});
        leanCol = leanPivot->add<SphereCollider>();
        leanCol->radius = 0.2f;
        walker->leanPivot = leanPivot;
        walker->leanCol = leanCol;
        playerController = player->add<PlayerController>();

        camera = &e.create("Main Camera");
        camera->add<Camera>();
        cameraController = camera->add<CameraController>();
        cameraController->playerObj = player;
        cameraController->followPlayer = false;
        camera->node().setPosition({0, 1.85f, 0});
        SceneObject& weapons = e.create("Weapons", &camera->node());
        cameraController->weaponObj = &weapons;
        inventory = weapons.add<WeaponInventory>();
        inventory->playerObj = player;
        inventory->switchTime = 0.f;
        rifle = &addWeapon(e, weapons, "Rifle");
        knife = &addWeapon(e, weapons, "Knife");
        knife->meleeSwingDelay = 0.1f;
    }

    GameWeaponUnit& addWeapon(Engine& e, SceneObject& weapons, const std::string& name) {
        SceneObject& o = e.create(name, &weapons.node());
        auto* unit = o.add<GameWeaponUnit>();
        unit->weaponNumber = int(inventory->weaponOrder.size());
        unit->haveWeapon = true;
        inventory->weaponOrder.emplace_back(&o);
        return *unit;
    }

    /// Fills `o` with an NPC's parts: body capsule on layer 13, navigation agent, AI, damage
    /// receiver, animator, legacy clip player and a gun child. Its position is its feet.
    static AI& fillNpc(Engine& e, SceneObject& o, int faction) {
        o.setLayer(kNpcLayer);
        auto* body = o.add<CapsuleCollider>();
        body->radius = 0.4f;
        body->height = 1.8f;
        body->center = {0, 0.9f, 0};
        auto* agent = o.add<NavAgent>();
        agent->radius = 0.4f;
        agent->height = 1.8f;
        o.add<Animator>();
        auto* clips = o.add<ClipPlayer>();
        clips->clipTable.write().clips = {"Idle", "Attack"};
        clips->clipTable.write().clipLengths = {1.f, 0.5f};
        clips->playAutomatically = false;
        o.add<NpcDamageReceiver>();
        AI* ai = o.add<AI>();
        ai->factionNum = faction;
        ai->eyeHeight = 1.5f;
        ai->AnimatorComponent = o.get<Animator>();
        ai->AnimationComponent = clips;
        SceneObject& gun = e.create("Gun", &o.node());
        gun.setLayer(kNpcLayer);
        gun.node().setLocalPosition({0, 1.4f, 0.3f});
        gun.add<NpcGun>()->inaccuracy = 0.f;
        return *ai;
    }

    /// An NPC standing at `at` (feet), in the scene (or under `parent`); `configure` sets it up
    /// before its first enable.
    AI& addNpc(const std::string& name, Vec3 at, int faction = 2, const std::function<void(AI&)>& configure = {},
               Placement* parent = nullptr) {
        SceneObject& o = engine.create(name, parent);
        o.setActive(false);
        o.node().setPosition(at);
        AI& ai = fillNpc(engine, o, faction);
        if (configure) configure(ai);
        o.setActive(true);
        return ai;
    }

    /// An NPC template (for spawn sources and the scene controller).
    SceneObject& npcTemplate(const std::string& name, int faction = 2) {
        SceneObject& t = engine.createTemplate(name);
        fillNpc(engine, t, faction);
        return t;
    }

    /// A static wall (box) centred at `at`.
    SceneObject& addWall(Vec3 at, Vec3 size, const std::string& name = "Wall") {
        SceneObject& w = engine.create(name);
        w.setTag("building");
        w.node().setPosition(at);
        w.add<BoxCollider>()->size = size;
        return w;
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine.tick();
    }
    /// Ticks until `seconds` of game time have passed.
    void runGameSeconds(double seconds) {
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end) engine.tick();
    }
    /// Ticks until `done` holds or `seconds` of game time pass; true when it held.
    bool runUntil(double seconds, const std::function<bool()>& done) {
        const double end = engine.gameTime() + seconds;
        while (engine.gameTime() < end) {
            engine.tick();
            if (done()) return true;
        }
        return false;
    }
    float now() const { return float(engine.gameTime()); }

    /// The last value written to "AnimState", or -1.
    static int animState(const AI& ai) {
        const Animator* a = ai.object().get<Animator>();
        return a && a->hasParameter("AnimState") ? a->getInteger("AnimState") : -1;
    }
    /// Count of log lines containing `fragment`.
    int logLines(const std::string& fragment) const {
        int n = 0;
        for (const LogLine& l : const_cast<Engine&>(engine).log().lines())
            if (l.text.find(fragment) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace vm::npctest
