// Scenes: the build order, loading by name or build index, now, at the end of the frame or after a
// frame (asynchronously), and what a load does to the current scene's objects.
#include "platform/core/Engine.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/EngineInternal.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

using namespace engine_detail;

// ---- scenes ------------------------------------------------------------------------------------

void Engine::addScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }
void Engine::setBuildOrder(std::vector<std::string> names) { buildOrder_ = std::move(names); }
bool Engine::hasScene(std::string_view name) const { return scenes_.count(std::string(name)) > 0; }

void Engine::loadScene(std::string_view name) {
    pendingScene_ = std::string(name);
    hasPendingScene_ = true;
}

void Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || size_t(buildIndex) >= buildOrder_.size()) {
        log_.error(fmt::format("scene with build index {} is not in the build order ({} scenes)", buildIndex,
                               buildOrder_.size()));
        return;
    }
    loadScene(buildOrder_[size_t(buildIndex)]);
}

std::shared_ptr<SceneLoadOperation> Engine::loadSceneAsync(std::string_view name) {
    auto op = std::make_shared<SceneLoadOperation>();
    if (!hasScene(name)) {
        log_.error(fmt::format("scene '{}' is not in the build", name));
        return op;  // never completes, as an unknown scene would not
    }
    // Requested between frames counts as requested in the next frame: it takes effect a frame after that.
    asyncLoads_.push_back({std::string(name), inFrame_ ? time_.frameCount : time_.frameCount + 1, op});
    return op;
}

std::shared_ptr<SceneLoadOperation> Engine::loadSceneAsync(int buildIndex) {
    if (buildIndex < 0 || size_t(buildIndex) >= buildOrder_.size()) {
        log_.error(fmt::format("scene with build index {} is not in the build order ({} scenes)", buildIndex,
                               buildOrder_.size()));
        return std::make_shared<SceneLoadOperation>();
    }
    return loadSceneAsync(buildOrder_[size_t(buildIndex)]);
}

void Engine::loadSceneNow(std::string_view name) { performSceneLoad(std::string(name)); }

void Engine::performSceneLoad(const std::string& name) {
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        log_.error(fmt::format("scene '{}' is not in the build", name));
        return;
    }
    for (auto& s : services_) s->onSceneUnloading(activeScene_);

    // Disable every object of the current scene, then destroy them; survivors and templates stay.
    std::vector<SceneObject*> roots;
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_ && !o->node().parent() && !o->survives_ && !o->isTemplate_) roots.push_back(o);
    for (SceneObject* r : roots) {
        std::vector<SceneObject*> tree;
        collectTree(*r, tree);
        for (SceneObject* o : tree)
            for (size_t i = 0; i < o->behaviours_.size(); ++i)
                if (o->behaviours_[i]->live_) disableBehaviour(*o->behaviours_[i]);
    }
    for (SceneObject* r : roots) destroyImmediate(*r);

    activeScene_.name_ = name;
    activeScene_.handle_ = nextSceneHandle_++;
    auto bi = std::find(buildOrder_.begin(), buildOrder_.end(), name);
    activeScene_.buildIndex_ = bi == buildOrder_.end() ? -1 : int(bi - buildOrder_.begin());
    time_.sceneLoadTime = time_.gameTime;

    size_t firstNew = creationOrder_.size();
    buildingScene_ = true;
    try {
        it->second(*this);
    } catch (const std::exception& e) {
        log_.error(fmt::format("building scene '{}' failed: {}", name, e.what()));
    }
    buildingScene_ = false;
    for (auto& s : services_) s->onSceneBuilt(activeScene_);

    // Every object exists; now creation and enable steps, in file order.
    std::vector<SceneObject*> newRoots;
    for (size_t i = firstNew; i < creationOrder_.size(); ++i) {
        SceneObject* o = creationOrder_[i];
        if (!o->destroying_ && !o->node().parent()) newRoots.push_back(o);
    }
    for (SceneObject* r : newRoots) wakeTree(*r);

    std::vector<Ref<Behaviour>> listeners;
    for (Behaviour* b : allBehaviours_)
        if (b->live_) listeners.emplace_back(b);
    for (auto& r : listeners)
        if (Behaviour* b = r.get(); b && b->live_) guarded(*b, "scene-loaded", [&] { b->onSceneLoaded(activeScene_); });
    for (auto& s : services_) s->onSceneLoaded(activeScene_);
}

}  // namespace vm
