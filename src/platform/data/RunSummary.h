#pragma once
// summary.json of a run: the final scene, time scale, clocks, objects, the preference store's
// contents, and one section from each service or behaviour that registered one (characters by
// faction, ads by placement, the environment, ...):
//
//   engine.service<RunSummary>()->addSection("ads", [this](nlohmann::ordered_json& s) {
//       s["rewarded"] = ...;   // fill the section object at the end of the run
//   });
//
// Sections are filled in the order they were added, after the standard entries; a section added
// again under the same key replaces the earlier one in place.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Engine.h"

namespace vm {

class RunSummary : public Service {
public:
    using Fill = std::function<void(nlohmann::ordered_json& section)>;

    void addSection(std::string key, Fill fill);
    void removeSection(std::string_view key);
    bool hasSection(std::string_view key) const;

    /// The whole summary as it stands: standard entries, then every section.
    nlohmann::ordered_json build(const Engine& engine) const;

private:
    std::vector<std::pair<std::string, Fill>> sections_;
};

/// The run summary service of `engine`, added on first use.
RunSummary& runSummary(Engine& engine);

}  // namespace vm
