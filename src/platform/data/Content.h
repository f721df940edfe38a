#pragma once
// The game's content: the build order, the assets, the resources store's templates and the scenes,
// read from a content folder and validated in full before anything runs:
//
//   content/build.json        {"scenes": ["MainMenu", "GamePlay"]}
//   content/assets.json       {"clips": [{"name": "Shot", "length": 0.4}], "sprites": ["Lock"]}
//   content/sounds.json       {"sounds": {"Shot": {"layers": [...]}}}   (what each clip sounds like)
//   content/resources/*.json  {"templates": [<object>, ...]}             (the resources store)
//   content/scenes/*.json     {"scene": "MainMenu", "templates": [...], "objects": [...]}
//
// The formats are described in docs/content.md. Validation reads every value by the type registry,
// resolves every reference, checks every click binding, and then builds every scene and template
// once as stored templates in a scratch engine (no lifecycle runs), so that installing the content
// and loading its scenes cannot fail later.
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/Synth.h"
#include "platform/core/Engine.h"
#include "platform/data/SceneData.h"

namespace vm::data {

struct ClipAsset {
    std::string name;
    double length = 0.0;  // seconds
};

struct SceneFile {
    Unit scene;
    std::vector<Unit> templates;  // the file's own templates (not in the resources store)
};

struct Content {
    std::vector<std::string> buildOrder;
    std::vector<ClipAsset> clips;
    std::vector<std::string> sprites;
    /// The synthesiser's description of each clip (sounds.json), by clip name; empty without one.
    std::vector<synth::SoundDesc> sounds;
    bool hasSounds = false;
    std::vector<Unit> resources;  // one template each, stored by name
    std::vector<SceneFile> scenes;

    const SceneFile* scene(std::string_view name) const;
    const Unit* resource(std::string_view name) const;
    bool hasScene(std::string_view name) const { return scene(name) != nullptr; }
};

/// Reads content files one by one (from a folder, from memory in tests and the fuzz target), then
/// checks them together. Each read and finish() throws DataError on the first bad input.
class ContentReader {
public:
    void readBuild(std::string_view text, const std::string& file);
    void readAssets(std::string_view text, const std::string& file);
    /// sounds.json: then every clip needs a sound and every sound a clip.
    void readSounds(std::string_view text, const std::string& file);
    void readResources(std::string_view text, const std::string& file);
    void readScene(std::string_view text, const std::string& file);
    /// Cross-file checks, field values, bindings, and the trial build.
    std::shared_ptr<const Content> finish();

private:
    Content content_;
    std::string buildFile_, soundsFile_;
    bool haveBuild_ = false;
    std::vector<std::string> resourceFiles_;  // parallel to content_.resources
};

/// The content's stored templates as a run holds them, for code that names one by name (session
/// scripts): a scene's own templates first, then the resources store's.
class ContentTemplates : public Service {
public:
    using Lookup = std::function<SceneObject*(std::string_view scene, std::string_view name)>;
    explicit ContentTemplates(Lookup lookup) : lookup_(std::move(lookup)) {}
    /// The template `name` as the scene `scene` sees it, or null.
    SceneObject* find(std::string_view scene, std::string_view name) const { return lookup_(scene, name); }

private:
    Lookup lookup_;
};

/// Reads and validates the content folder `dir` (file names in messages start with `dir`).
std::shared_ptr<const Content> loadContent(const std::filesystem::path& dir);

/// Adds the assets, the resources store's templates, every scene (as a scene builder) and the build
/// order to `engine`. The templates are created at once and live for the whole run.
void installContent(Engine& engine, std::shared_ptr<const Content> content);

}  // namespace vm::data
