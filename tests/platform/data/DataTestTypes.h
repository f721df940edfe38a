#pragma once
// Behaviour types for the loader tests: one field of every kind, and methods that record the
// argument each binding passes.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm::datatest {

enum class Mood { Calm, Angry, Sleepy };

class DataPeer : public Behaviour {
    VM_BEHAVIOUR(DataPeer, Behaviour)

public:
    int rank = 0;
};

class DataProbe : public Behaviour {
    VM_BEHAVIOUR(DataProbe, Behaviour)

public:
    bool flag = false;
    int count = 0;
    float speed = 0.f;
    std::string label;
    Vec2 size{};
    Vec3 offset{};
    Quat turn{};
    Color tint = Color::white();
    Mood mood = Mood::Calm;
    LayerMask mask;
    Ref<SceneObject> target;
    Ref<DataProbe> partner;
    Ref<DataPeer> peer;
    const AudioClip* clip = nullptr;
    const Sprite* icon = nullptr;
    std::vector<int> numbers;
    std::vector<Vec3> points;
    std::vector<Ref<SceneObject>> targets;

    std::vector<std::string> calls;
    /// Kept for itself, registered read-only: counts the probe's creation steps.
    int createdCount = 0;
    /// Whether `target` was already set when the creation step ran.
    bool targetSetAtCreation = false;
    bool sawAllObjectsAtCreation = false;

    void onCreated() override;
    void Ping() { calls.push_back("Ping"); }
    void TakeInt(int v) { calls.push_back("TakeInt:" + std::to_string(v)); }
    void TakeFloat(float v) { calls.push_back("TakeFloat:" + std::to_string(v)); }
    void TakeString(std::string v) { calls.push_back("TakeString:" + v); }
    void TakeBool(bool v) { calls.push_back(std::string("TakeBool:") + (v ? "true" : "false")); }
    void TakeObject(SceneObject* o) { calls.push_back("TakeObject:" + (o ? o->name() : std::string("none"))); }
    /// Makes copies of what it is handed, so it takes a template only.
    void CopyOf(SceneObject* o) { calls.push_back("CopyOf:" + (o ? o->name() : std::string("none"))); }
    void TakePeer(DataPeer* p) { calls.push_back("TakePeer:" + (p ? std::to_string(p->rank) : std::string("none"))); }
};

}  // namespace vm::datatest
