#pragma once
// What `play` and `check` share: setting an engine up with the platform services, and checking
// session scripts against the content and the configurable services.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/data/Content.h"
#include "platform/data/ContentPaths.h"
#include "platform/data/SessionScript.h"

namespace vm::app {

/// Adds every registered platform service (engine set-ups), and the input service if none did.
void setUpEngine(Engine& engine);

/// Reads and checks scripts against `content`. Keeps one engine with the platform services for the
/// "sdk" steps, which are applied to it in order, as a run would.
class ScriptChecker {
public:
    explicit ScriptChecker(std::shared_ptr<const data::Content> content);
    data::SessionScript load(const std::filesystem::path& path);

private:
    std::shared_ptr<const data::Content> content_;
    std::shared_ptr<const data::ContentPaths> paths_;
    std::vector<std::string> knownPaths_;  // for the near names of a path that is not there
};

}  // namespace vm::app
