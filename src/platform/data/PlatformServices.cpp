// The engine services every run of the game has: physics, navigation and tweens. They install
// before the SDK simulators and the kit hooks (lower order numbers run first).
#include <memory>

#include "platform/core/Engine.h"
#include "platform/data/EngineSetup.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Physics.h"
#include "platform/tween/Tweens.h"

namespace vm {
namespace {

const EngineSetupRegistration kPhysics("physics", 10, [](Engine& e) {
    if (!e.service<Physics>()) e.addService(std::make_unique<Physics>(e));
});

const EngineSetupRegistration kNavigation("navigation", 20, [](Engine& e) {
    if (e.service<Navigation>()) return;
    NavBakeOptions options;
    options.logTimings = false;  // the log of a run is byte-identical for a seed and script
    e.addService(std::make_unique<Navigation>(e, options));
});

const EngineSetupRegistration kTweens("tweens", 30, [](Engine& e) {
    if (!e.service<Tweens>()) e.addService(std::make_unique<Tweens>(e));
});

}  // namespace
}  // namespace vm
