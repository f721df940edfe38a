#pragma once
// Small worlds for the navigation tests: ground plates tagged "Ground", buildings and other static
// boxes, and an engine with the navigation service.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/core/Engine.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Collider.h"

namespace vm::navtest {

/// A static box collider on its own object, `top` being the world height of its upper face.
inline SceneObject& box(Engine& e, const std::string& name, const std::string& tag, Vec3 footCenter, Vec3 size) {
    SceneObject& o = e.create(name);
    o.setTag(tag);
    o.node().setPosition(footCenter + Vec3{0, size.y * 0.5f, 0});
    o.add<BoxCollider>()->size = size;
    return o;
}
/// A ground plate whose walkable top is at `center.y`.
inline SceneObject& ground(Engine& e, Vec3 center, float width, float depth, const std::string& name = "Ground") {
    return box(e, name, "Ground", center - Vec3{0, 1, 0}, {width, 1, depth});
}
inline SceneObject& building(Engine& e, Vec3 footCenter, Vec3 size, const std::string& name = "Building") {
    return box(e, name, "building", footCenter, size);
}
inline NavAgent& agent(Engine& e, const std::string& name, Vec3 at, Placement* parent = nullptr) {
    SceneObject& o = e.create(name, parent);
    o.node().setPosition(at);
    return *o.add<NavAgent>();
}

inline Navigation& addNavigation(Engine& e, NavBakeOptions options = {}) {
    return *e.addService(std::make_unique<Navigation>(e, options));
}

/// Runs frames until `done` holds or `seconds` of simulated time pass; true when it held.
inline bool runUntil(Engine& e, double seconds, const std::function<bool()>& done) {
    for (double t = 0; t < seconds; t += e.frameDelta()) {
        e.tick();
        if (done()) return true;
    }
    return false;
}

inline int linesContaining(Engine& e, const std::string& fragment) {
    int n = 0;
    for (const LogLine& l : e.log().lines())
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

inline float flatDistance(Vec3 a, Vec3 b) { return Vec2{a.x - b.x, a.z - b.z}.length(); }

/// A fresh folder under the system temp folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vm-nav-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace vm::navtest
