/*
 * Sets engines up with their services and checks session scripts against one. ScriptChecker shares
 * one content and one path index among its scripts, while load builds a new engine for each and
 * gives loadScript callbacks for scenes, near paths, SDK settings and run states. The SDK and
 * state callbacks explain a refusal in `why`, mostly with the names that do exist.
 */
#include "app/Session.h"

#include <fmt/format.h>

#include "app/Suggest.h"
#include "platform/data/ConfigurableService.h"
#include "platform/data/EngineSetup.h"
#include "platform/data/RunState.h"
#include "platform/input/Input.h"

namespace vm::app {

void setUpEngine(Engine& engine) {
    runEngineSetups(engine);
    // Comes after the set-ups, so an input service that one of them added is kept.
    if (!engine.service<Input>()) engine.addService(std::make_unique<Input>());
}

// content_ is declared before paths_ and so is ready when paths_ is built from it; `content` must
// not be null.
ScriptChecker::ScriptChecker(std::shared_ptr<const data::Content> content)
    : content_(std::move(content)), paths_(std::make_shared<data::ContentPaths>(*content_)) {}

data::SessionScript ScriptChecker::load(const std::filesystem::path& path) {
    // A fresh engine per script: its services start from their defaults, as in a run.
    Engine scratch;
    setUpEngine(scratch);
    data::ScriptContext context;
    context.hasScene = [this](std::string_view name) { return content_->hasScene(name); };
    context.content = paths_;
    context.nearObjects = [this](std::string_view path) {
        // Filled at the first miss, then reused for later scripts.
        if (knownPaths_.empty()) knownPaths_ = paths_->knownPaths();
        return didYouMean(path, knownPaths_);
    };
    context.checkSdk = [&scratch](std::string_view role, const nlohmann::json& settings, std::string& why) {
        ConfigurableService* service = findServiceRole(scratch, role);
        if (!service) {
            auto roles = scratch.service<ServiceRoles>() ? scratch.service<ServiceRoles>()->roles()
                                                         : std::vector<std::string>{};
            std::string list;
            for (auto& r : roles) list += (list.empty() ? "" : ", ") + r;
            why = "no SDK simulator has the role '" + std::string(role) + "'" +
                  (list.empty() ? std::string(" (none is installed)") : " (roles: " + list + ")");
            return false;
        }
        // Acts on the scratch engine's own service, so it is the same object for every step of
        // this script.
        return service->configure(settings, why);
    };
    context.checkState = [&scratch](std::string_view name, std::string& why) {
        const data::RunState* state = data::RunState::find(scratch);
        if (state && state->has(name)) return true;
        std::string list;
        for (const std::string& n : state ? state->names() : std::vector<std::string>{}) list += (list.empty() ? "" : ", ") + n;
        why = fmt::format("no run state '{}' (there are: {})", name, list.empty() ? std::string("none") : list);
        return false;
    };
    return data::loadScript(path, context);
}

}  // namespace vm::app
