#pragma once
// Small behaviour types that record what the engine does to them.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

/// Lifecycle journal shared by every Probe of a test.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

class Probe : public Behaviour {
    VM_BEHAVIOUR(Probe, Behaviour)

public:
    int value = 0;
    Ref<SceneObject> target;
    Ref<Probe> partner;
    std::vector<Ref<SceneObject>> list;
    int calls = 0;
    int frames = 0;
    int steps = 0;

    std::string tagged(const char* step) const { return name() + ":" + step; }
    void onCreated() override { journal().push_back(tagged("create")); }
    void onEnabled() override { journal().push_back(tagged("enable")); }
    void onFirstFrame() override { journal().push_back(tagged("first")); }
    void onFrame() override {
        ++frames;
        journal().push_back(tagged("frame"));
    }
    void onDisabled() override { journal().push_back(tagged("disable")); }
    void onDestroyed() override { journal().push_back(tagged("destroyed")); }
    void onSceneLoaded(const Scene& s) override { journal().push_back(tagged("loaded:") + s.name()); }

    void Ping() { ++calls; }
    void StopPinging() {
        ++calls;
        if (calls >= 3) cancelCall("StopPinging");
    }
    void SetValue(int v) { value = v; }
};

/// A behaviour with only a per-frame update: the cost of the frame loop itself.
class Ticker : public Behaviour {
    VM_BEHAVIOUR(Ticker, Behaviour)

public:
    uint64_t count = 0;
    void onFrame() override { ++count; }
};

}  // namespace vm
