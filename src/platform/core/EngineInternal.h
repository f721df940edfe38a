#pragma once
// What the engine's own files share (Engine.cpp, EngineLifecycle.cpp, EngineObjects.cpp,
// EngineScenes.cpp): nothing outside the runtime core includes this.
#include <fmt/format.h>

#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm::engine_detail {

/// The scene number of objects kept across scene loads.
inline constexpr int kSurvivorScene = -1;

/// `o` and everything under it, parents before children.
void collectTree(SceneObject& o, std::vector<SceneObject*>& out);

/// `v` with every reference into a copied tree pointed at the copy (`map`: original to copy).
Value remap(const Value& v, const std::unordered_map<const Object*, Object*>& map);

}  // namespace vm::engine_detail

namespace vm {

// A behaviour's step that throws is logged and the frame goes on.
template <class F>
void Engine::guarded(Behaviour& b, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log_.error(fmt::format("{} step of {} on '{}' failed: {}", step, b.typeInfo().name, b.name(), e.what()));
    } catch (...) {
        log_.error(fmt::format("{} step of {} on '{}' failed", step, b.typeInfo().name, b.name()));
    }
}

}  // namespace vm
