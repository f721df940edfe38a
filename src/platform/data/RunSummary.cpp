/*
 * Gathers the state of a run into one JSON object when build is called: engine values first, then
 * one object per registered callback, then the stored preferences. Callbacks wait in a vector of
 * key and function pairs, searched from the front, so the order of adding is the order of output.
 * They run only inside build, so whatever they capture must live until then or be removed first
 * with removeSection.
 */
#include "platform/data/RunSummary.h"

#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/prefs/PrefStore.h"

namespace vm {

void RunSummary::addSection(std::string key, Fill fill) {
    for (auto& s : sections_)
        if (s.first == key) {
            s.second = std::move(fill);
            return;
        }
    sections_.emplace_back(std::move(key), std::move(fill));
}

void RunSummary::removeSection(std::string_view key) {
    // An unknown key removes nothing and is no error.
    std::erase_if(sections_, [&](const auto& s) { return s.first == key; });
}

bool RunSummary::hasSection(std::string_view key) const {
    for (auto& s : sections_)
        if (s.first == key) return true;
    return false;
}

nlohmann::ordered_json RunSummary::build(const Engine& engine) const {
    using nlohmann::ordered_json;
    ordered_json out = ordered_json::object();
    const Scene& scene = engine.activeScene();
    out["scene"] = scene.isValid() ? ordered_json(scene.name()) : ordered_json(nullptr);
    out["buildIndex"] = scene.buildIndex();
    out["timeScale"] = double(engine.timeScale());
    out["gameSeconds"] = engine.gameTime();
    out["realSeconds"] = engine.realTime();
    out["frames"] = engine.frameCount();

    size_t alive = 0, active = 0;
    for (SceneObject* o : engine.objects()) {
        ++alive;
        if (o->activeInHierarchy()) ++active;
    }
    out["objects"] = {{"alive", alive}, {"active", active}};

    for (auto& [key, fill] : sections_) {
        ordered_json section = ordered_json::object();
        // An empty function still leaves its key in the output, with an empty object.
        if (fill) fill(section);
        // A section keyed like a standard entry, such as "frames", takes over that entry; one
        // keyed "prefs" is itself overwritten below.
        out[key] = std::move(section);
    }

    ordered_json prefs = ordered_json::object();
    // Without a preference store the entry is written as an empty object.
    if (PrefStore* store = engine.prefs()) {
        for (auto& [key, type, value] : store->entries()) {
            if (type == "int") prefs[key] = std::stoll(value);
            else if (type == "float") {
                // Stored floats print as the double of the float, round-trip exact; NaN and the
                // infinities have no JSON number and stay text.
                float f = std::strtof(value.c_str(), nullptr);
                if (std::isfinite(f)) prefs[key] = double(f);
                else prefs[key] = value;
            } else prefs[key] = value;
        }
    }
    out["prefs"] = std::move(prefs);
    return out;
}

RunSummary& runSummary(Engine& engine) {
    RunSummary* s = engine.service<RunSummary>();
    if (!s) s = engine.addService(std::make_unique<RunSummary>());
    return *s;
}

}  // namespace vm
