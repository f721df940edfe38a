#pragma once
// Placeholder behaviours for the first content: a menu, a spawner, a walker and a counter. They
// exercise every kind of data the loader reads (fields of each kind, bindings with each argument
// kind, templates with inner references, assets) until the game's own behaviours replace them.
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/TypeRegistry.h"

namespace vm::demo {

class DemoCounter : public Behaviour {
    VM_BEHAVIOUR(DemoCounter, Behaviour)

public:
    std::string label = "count";
    int count = 0;
    void Add(int n);
};

class DemoMenu : public Behaviour {
    VM_BEHAVIOUR(DemoMenu, Behaviour)

public:
    std::string title = "Vellomark";
    std::string playScene = "GamePlay";
    const AudioClip* music = nullptr;
    const Sprite* logo = nullptr;
    Color tint = Color::white();
    Ref<SceneObject> settingsPanel;

    void onFirstFrame() override;
    void Play();
    void SelectEnvironment(int environment);
    void SetSound(bool on);
    void SetVolume(float volume);
    void SetConsent(int agreed);
    void Say(std::string text);
};

class DemoWalker : public Behaviour {
    VM_BEHAVIOUR(DemoWalker, Behaviour)

public:
    float speed = 1.f;            // metres per second along its forward
    Ref<SceneObject> head;        // inside the template: each copy gets its own
    Ref<DemoWalker> leader;       // another walker to follow, if any
    const AudioClip* stepSound = nullptr;

    void onFirstFrame() override;
    void onFrame() override;
};

class DemoSpawner : public Behaviour {
    VM_BEHAVIOUR(DemoSpawner, Behaviour)

public:
    Ref<SceneObject> characterTemplate;
    std::vector<Vec3> spawnPoints;
    std::vector<Ref<SceneObject>> markers;
    Ref<DemoCounter> counter;
    int maxCount = 6;
    float interval = 2.f;  // game seconds between automatic spawns
    Vec2 spread{1.f, 1.f};
    Quat facing;
    std::string fireButton = "Fire";
    std::string menuScene = "MainMenu";

    void onFirstFrame() override;
    void onFrame() override;
    void Spawn();
    void SelectWeapon(int weapon);
    void SetTemplate(SceneObject* templ);
    void BackToMenu();

private:
    int spawned_ = 0;
};

}  // namespace vm::demo
