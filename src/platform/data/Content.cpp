/*
 * Turns a folder of JSON files into one checked Content and installs it in an engine.
 * ContentReader's read methods each parse one file's text and check what that text and the files
 * before it can show; finish() then settles the names that cross files and does a trial build.
 * loadContent drives the reader over a folder, build order first and finish() last. installContent
 * repeats the build in the real engine and keeps the built templates in a shared Installed record,
 * which later scene loads and template lookups use. Bad content throws DataError while reading,
 * but is logged while installing.
 */
#include "platform/data/Content.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/data/SoundData.h"
#include "platform/ui/Button.h"

namespace vm::data {

using nlohmann::json;

// The pointer aims into the `scenes` vector, so it holds only until that vector grows or the
// content is moved; null when no scene has the name.
const SceneFile* Content::scene(std::string_view name) const {
    for (const auto& s : scenes)
        if (s.scene.name == name) return &s;
    return nullptr;
}

const Unit* Content::resource(std::string_view name) const {
    for (const auto& r : resources)
        if (r.name == name) return &r;
    return nullptr;
}

namespace {

// Rejects a misspelt key instead of ignoring it: "object" in a scene file fails with "unknown key
// (expected one of: scene, templates, objects)".
void checkTopKeys(const json& j, std::initializer_list<std::string_view> allowed, const std::string& file) {
    if (!j.is_object()) throw DataError(file, "", "", "expected a JSON object at the top, got " + jsonTypeName(j));
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (auto a : allowed) ok = ok || it.key() == a;
        if (!ok) {
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            throw DataError(file, "", it.key(), fmt::format("unknown key (expected one of: {})", list));
        }
    }
}

const json& arrayAt(const json& j, const char* key, const std::string& file) {
    // A missing key counts as an empty array. The array is static because the function returns a
    // reference, which must outlive the call. A key that is present but null is still an error.
    static const json empty = json::array();
    auto it = j.find(key);
    if (it == j.end()) return empty;
    if (!it->is_array()) throw DataError(file, "", key, "expected an array, got " + jsonTypeName(*it));
    return *it;
}

/// Template units from a "templates" array; names must be unique within `names`.
std::vector<Unit> readTemplates(const json& list, const std::string& file, std::map<std::string, std::string>& names) {
    std::vector<Unit> out;
    for (size_t i = 0; i < list.size(); ++i) {
        const json& t = list[i];
        auto name = t.is_object() ? t.find("name") : t.end();
        // The is_object test comes first because find needs an object and the later tests read
        // through the iterator; a non-object entry gets the same message as a nameless one.
        if (!t.is_object() || name == t.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            throw DataError(file, fmt::format("templates[{}]", i), "name", "every template needs a non-empty name");
        const std::string& n = name->get_ref<const std::string&>();
        // `names` maps each taken name to the file that declared it, so the message can tell a
        // repeat within this file from a clash with another one.
        if (auto seen = names.find(n); seen != names.end())
            throw DataError(file, fmt::format("template '{}'", n), "name",
                            seen->second == file ? "a second template with this name in the same file"
                                                 : fmt::format("the name is already taken by a template in {}", seen->second));
        names[n] = file;
        // readUnit takes an array of objects, so the single template is wrapped in an array of
        // one.
        out.push_back(readUnit(json::array({t}), file, n, true));
    }
    return out;
}

}  // namespace

void ContentReader::readBuild(std::string_view text, const std::string& file) {
    json j = parseJson(text, file);
    checkTopKeys(j, {"scenes"}, file);
    const json& scenes = arrayAt(j, "scenes", file);
    // A missing "scenes" key ends up here too, since arrayAt gives an empty array for it.
    if (scenes.empty()) throw DataError(file, "", "scenes", "the build order needs at least one scene");
    std::vector<std::string> order;
    for (size_t i = 0; i < scenes.size(); ++i) {
        std::string label = fmt::format("scenes[{}]", i);
        if (!scenes[i].is_string() || scenes[i].get_ref<const std::string&>().empty())
            throw DataError(file, "", label, "expected a scene name, got " + jsonTypeName(scenes[i]));
        const std::string& n = scenes[i].get_ref<const std::string&>();
        if (std::find(order.begin(), order.end(), n) != order.end())
            throw DataError(file, "", label, fmt::format("scene '{}' is listed twice", n));
        order.push_back(n);
    }
    // Stored only after the whole list has passed, so a throw above leaves the reader as it was.
    // The file name is kept because finish() reports scenes that no file declares against it.
    content_.buildOrder = std::move(order);
    buildFile_ = file;
    haveBuild_ = true;
}

void ContentReader::readAssets(std::string_view text, const std::string& file) {
    json j = parseJson(text, file);
    checkTopKeys(j, {"clips", "sprites"}, file);
    const json& clips = arrayAt(j, "clips", file);
    for (size_t i = 0; i < clips.size(); ++i) {
        std::string label = fmt::format("clips[{}]", i);
        const json& c = clips[i];
        if (!c.is_object()) throw DataError(file, "", label, "expected {\"name\": ..., \"length\": seconds}");
        // Unknown keys are looked for before the required ones, so a clip with "len" in place of
        // "length" is told about "len" rather than about a missing length.
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it.key() != "name" && it.key() != "length")
                throw DataError(file, "", label + "." + it.key(), "unknown key (expected one of: name, length)");
        auto name = c.find("name");
        if (name == c.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            throw DataError(file, "", label + ".name", "every clip needs a non-empty name");
        auto length = c.find("length");
        // The type test must precede get<double>, which throws the JSON library's own exception on
        // a non-number. A length of 0 is accepted.
        if (length == c.end() || !length->is_number() || !std::isfinite(length->get<double>()) || length->get<double>() < 0)
            throw DataError(file, "", label + ".length", "expected the clip's length in seconds (a number, 0 or more)");
        const std::string& n = name->get_ref<const std::string&>();
        // The search covers all clips held so far, so names must be unique across calls as well as
        // within one file. Clips are stored one by one: a throw at clips[3] leaves the first three
        // in the reader.
        for (const auto& seen : content_.clips)
            if (seen.name == n) throw DataError(file, "", label + ".name", fmt::format("a second clip named '{}'", n));
        content_.clips.push_back({n, length->get<double>()});
    }
    const json& sprites = arrayAt(j, "sprites", file);
    for (size_t i = 0; i < sprites.size(); ++i) {
        std::string label = fmt::format("sprites[{}]", i);
        if (!sprites[i].is_string() || sprites[i].get_ref<const std::string&>().empty())
            throw DataError(file, "", label, "expected a sprite name, got " + jsonTypeName(sprites[i]));
        const std::string& n = sprites[i].get_ref<const std::string&>();
        if (std::find(content_.sprites.begin(), content_.sprites.end(), n) != content_.sprites.end())
            throw DataError(file, "", label, fmt::format("a second sprite named '{}'", n));
        content_.sprites.push_back(n);
    }
}

void ContentReader::readSounds(std::string_view text, const std::string& file) {
    // The data:: prefix is needed: inside this method a plain readSounds would name the method
    // itself.
    content_.sounds = data::readSounds(text, file);
    // Set even when the file lists no sounds, which makes finish() demand a sound for each clip.
    // Without a sounds file that check is skipped.
    content_.hasSounds = true;
    soundsFile_ = file;
}

void ContentReader::readResources(std::string_view text, const std::string& file) {
    json j = parseJson(text, file);
    checkTopKeys(j, {"templates"}, file);
    std::map<std::string, std::string> names;
    // resourceFiles_ runs parallel to content_.resources, one file name per template, so the two
    // must grow together. From them the names taken by earlier files are rebuilt.
    for (size_t i = 0; i < content_.resources.size(); ++i) names[content_.resources[i].name] = resourceFiles_[i];
    // readTemplates checks the whole file before the loop starts, so a bad template means none
    // from this file are added.
    for (Unit& u : readTemplates(arrayAt(j, "templates", file), file, names)) {
        content_.resources.push_back(std::move(u));
        resourceFiles_.push_back(file);
    }
}

void ContentReader::readScene(std::string_view text, const std::string& file) {
    json j = parseJson(text, file);
    checkTopKeys(j, {"scene", "templates", "objects"}, file);
    auto name = j.find("scene");
    if (name == j.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        throw DataError(file, "", "scene", "a scene file needs the scene's name");
    const std::string& n = name->get_ref<const std::string&>();
    if (const SceneFile* seen = content_.scene(n))
        throw DataError(file, "", "scene", fmt::format("scene '{}' is already declared in {}", n, seen->scene.file));
    SceneFile s;
    // Starts empty, unlike in readResources: a scene's template may reuse the name of a resource
    // or of another scene's template. Lookups in this scene then find its own one first.
    std::map<std::string, std::string> names;
    s.templates = readTemplates(arrayAt(j, "templates", file), file, names);
    s.scene = readUnit(arrayAt(j, "objects", file), file, n, false);
    content_.scenes.push_back(std::move(s));
}

// Call it once, after all the files are read: it moves the content out of the reader at the end.
// The steps build on each other: names are checked first, then fields are read against them, then
// the trial build uses the result.
std::shared_ptr<const Content> ContentReader::finish() {
    if (!haveBuild_) throw DataError("build.json", "", "", "the content has no build order");
    // The check goes one way: each scene in the build order needs a file, but a scene file left
    // out of the order raises no error here.
    for (size_t i = 0; i < content_.buildOrder.size(); ++i)
        if (!content_.hasScene(content_.buildOrder[i]))
            throw DataError(buildFile_, "", fmt::format("scenes[{}]", i),
                            fmt::format("no scene file declares scene '{}'", content_.buildOrder[i]));

    // Name sets that the scopes below point to, so they must outlive the readFields calls.
    std::set<std::string, std::less<>> clips, sprites;
    for (const auto& c : content_.clips) clips.insert(c.name);
    if (content_.hasSounds) {
        // Every clip the game can play is heard: each has a sound, and each sound is some clip's.
        for (const synth::SoundDesc& s : content_.sounds) {
            const std::string where = fmt::format("sound '{}'", s.clip);
            auto clip = std::find_if(content_.clips.begin(), content_.clips.end(), [&](const ClipAsset& c) { return c.name == s.clip; });
            if (clip == content_.clips.end()) throw DataError(soundsFile_, where, "", "no clip of that name in the assets");
            // The limit applies to the length the sound takes when rendered, which depends on its
            // description as well as on the clip. The hint at the end of the message differs for
            // loops and other sounds.
            if (synth::renderedSeconds(s, clip->length) > kMaxSoundSeconds)
                throw DataError(soundsFile_, where, "length",
                                fmt::format("the clip lasts {} s; a sound may last at most {} s ({})", clip->length, kMaxSoundSeconds,
                                            s.loop ? "give the loop a shorter \"length\"" : "make it a loop: \"loop\": true with a \"length\""));
        }
        for (const ClipAsset& c : content_.clips)
            if (std::none_of(content_.sounds.begin(), content_.sounds.end(), [&](const synth::SoundDesc& s) { return s.clip == c.name; }))
                throw DataError(soundsFile_, "", "sounds", fmt::format("clip '{}' has no sound (every clip in the assets needs one)", c.name));
    }
    for (const auto& s : content_.sprites) sprites.insert(s);

    Scope resourceScope;
    resourceScope.clips = &clips;
    resourceScope.sprites = &sprites;
    // Resources see only other resources. A resource template that names a scene's template is
    // therefore not resolved, as it could be used where that scene's templates do not apply.
    resourceScope.findTemplate = [this](std::string_view n) { return content_.resource(n); };
    for (Unit& u : content_.resources) readFields(u, resourceScope);
    for (SceneFile& s : content_.scenes) {
        Scope scope = resourceScope;
        // The scene's own templates hide resources of the same name. The trial build and
        // installContent look names up in the same order, and all three must agree or a name would
        // be checked against one template and built from another.
        scope.findTemplate = [this, &s](std::string_view n) -> const Unit* {
            for (const Unit& t : s.templates)
                if (t.name == n) return &t;
            return content_.resource(n);
        };
        for (Unit& t : s.templates) readFields(t, scope);
        expandInstances(s.scene, scope);
        readFields(s.scene, scope);
    }

    // The trial build: every unit as stored templates in a scratch engine, through the same setters
    // the real build uses, then every click binding checked on the objects it names.
    {
        // Declared ahead of the built units, so those are destroyed before the engine they were
        // built in.
        Engine scratch;
        for (const auto& c : content_.clips) scratch.addClip(c.name, c.length);
        for (const auto& s : content_.sprites) scratch.addSprite(s);
        // Throws, so the first field that cannot be set ends finish() with the unit's file and the
        // node's place in it.
        SetFailure fail = [](const Unit& u, int node, const std::string& label, const std::string& why) {
            throw DataError(u.file, u.where(node), label, why);
        };
        std::map<std::string, BuiltUnit, std::less<>> resources;
        for (const Unit& u : content_.resources) resources[u.name] = buildObjects(scratch, u, true, fail);
        BuiltLookup resourceLookup = [&](std::string_view n) -> const BuiltUnit* {
            auto it = resources.find(n);
            return it == resources.end() ? nullptr : &it->second;
        };
        auto checkBindings = [&](const Unit& u, const BuiltUnit& built, const BuiltLookup& lookup) {
            for (size_t n = 0; n < u.nodes.size(); ++n)
                for (const ComponentDesc& c : u.nodes[n].components)
                    for (const FieldDesc& f : c.fields) {
                        // Walks nested arrays to find bindings at any depth. A lambda cannot call
                        // itself by name, so it receives itself as `self`. The label grows on the
                        // way down: the first item of the third item of a field labelled "f" is
                        // reported as "f[2][0]".
                        auto check = [&](const DataValue& v, const std::string& label, auto& self) -> void {
                            if (v.binding) {
                                ClickBinding b;
                                std::string why;
                                Value resolved = resolveValue(scratch, v, built, lookup);
                                // Either step may refuse the binding and fill `why`: the
                                // conversion to a ClickBinding, or the button's own check of the
                                // target.
                                if (!ValueTraits<ClickBinding>::from(resolved, b, why) || !Button::validate(b, why))
                                    throw DataError(u.file, u.where(int(n)), label, why);
                                return;
                            }
                            for (size_t i = 0; i < v.items.size(); ++i)
                                self(v.items[i], fmt::format("{}[{}]", label, i), self);
                        };
                        check(f.value, f.label, check);
                    }
        };
        // References are set only after all resources are built, so a template may refer to one
        // later in the list. Bindings come last, in a pass of their own, when the objects they
        // name have their references.
        for (const Unit& u : content_.resources) setReferenceFields(scratch, u, resources[u.name], resourceLookup, fail);
        for (const Unit& u : content_.resources) checkBindings(u, resources[u.name], resourceLookup);
        for (const SceneFile& s : content_.scenes) {
            // Made anew for each scene, so a template of one scene is not found from another.
            std::map<std::string, BuiltUnit, std::less<>> local;
            for (const Unit& t : s.templates) local[t.name] = buildObjects(scratch, t, true, fail);
            BuiltLookup lookup = [&](std::string_view n) -> const BuiltUnit* {
                auto it = local.find(n);
                return it != local.end() ? &it->second : resourceLookup(n);
            };
            for (const Unit& t : s.templates) setReferenceFields(scratch, t, local[t.name], lookup, fail);
            // The scene comes after its templates because buildObjects is given the lookup and may
            // ask for any of them. Unlike in the real load, the scene is built here as a stored
            // template.
            BuiltUnit scene = buildObjects(scratch, s.scene, true, fail, lookup);
            setReferenceFields(scratch, s.scene, scene, lookup, fail);
            for (const Unit& t : s.templates) checkBindings(t, local[t.name], lookup);
            checkBindings(s.scene, scene, lookup);
        }
    }
    return std::make_shared<const Content>(std::move(content_));
}

std::shared_ptr<const Content> loadContent(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    // The path as messages show it, tidied and with forward slashes: "game/./data" and
    // "build.json" give "game/data/build.json".
    auto shown = [&](const fs::path& p) { return (dir / p).lexically_normal().generic_string(); };
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw DataError(dir.generic_string(), "", "",
                        ec && ec != std::errc::no_such_file_or_directory ? fmt::format("cannot be read ({})", ec.message())
                                                                          : std::string("no such content folder"));
    ContentReader reader;
    if (!fs::exists(dir / "build.json", ec))
        throw DataError(shown("build.json"), "", "", ec ? fmt::format("cannot be read ({})", ec.message())
                                                         : std::string("missing: the content needs a build order"));
    reader.readBuild(readTextFile(dir / "build.json", shown("build.json")), shown("build.json"));
    // Only a file known to be missing is skipped. If the check itself fails, for instance for lack
    // of access, reading is still tried, so the trouble is not taken for absence.
    if (fs::exists(dir / "assets.json", ec) || (ec && ec != std::errc::no_such_file_or_directory))
        reader.readAssets(readTextFile(dir / "assets.json", shown("assets.json")), shown("assets.json"));
    if (fs::exists(dir / "sounds.json", ec) || (ec && ec != std::errc::no_such_file_or_directory))
        reader.readSounds(readTextFile(dir / "sounds.json", shown("sounds.json")), shown("sounds.json"));
    // A folder that exists but cannot be listed is an error, never an empty folder.
    auto jsonFiles = [&](const char* sub) {
        std::vector<fs::path> files;
        const fs::path folder = dir / sub;
        auto unreadable = [&](const std::error_code& e) {
            return DataError(shown(sub) + "/", "", "", fmt::format("cannot list the folder ({})", e.message()));
        };
        fs::file_status st = fs::status(folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) throw unreadable(ec);
        // Both subfolders are optional: a missing one, or a plain file of that name, gives an
        // empty list.
        if (!fs::is_directory(st)) return files;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".json") files.push_back(it->path().filename());
        // Catches a failure to open the folder as well as one partway through the listing, since
        // both end the loop with `ec` set. Without it a half-read folder would pass for a complete
        // one.
        if (ec) throw unreadable(ec);
        std::sort(files.begin(), files.end());  // the same order on every machine
        return files;
    };
    // Name order also decides which file a clash is blamed on: if a.json and b.json declare the
    // same template, the error is reported in b.json and mentions a.json.
    for (const fs::path& f : jsonFiles("resources")) {
        fs::path rel = fs::path("resources") / f;
        reader.readResources(readTextFile(dir / rel, shown(rel)), shown(rel));
    }
    for (const fs::path& f : jsonFiles("scenes")) {
        fs::path rel = fs::path("scenes") / f;
        reader.readScene(readTextFile(dir / rel, shown(rel)), shown(rel));
    }
    return reader.finish();
}

// ---- installing ----------------------------------------------------------------------------------

namespace {

// What outlives installContent: the content and the objects built from its templates. The scene
// callbacks and the ContentTemplates service share ownership of it, so the pointers find() returns
// hold as long as one of those remains.
struct Installed {
    std::shared_ptr<const Content> content;
    std::map<std::string, BuiltUnit, std::less<>> resources;
    std::vector<std::map<std::string, BuiltUnit, std::less<>>> local;  // per scene file

    const BuiltUnit* find(size_t scene, std::string_view name) const {
        // An index past the end, such as size_t(-1), skips the scene's templates and searches the
        // resources alone.
        if (scene < local.size()) {
            auto it = local[scene].find(name);
            if (it != local[scene].end()) return &it->second;
        }
        auto it = resources.find(name);
        return it == resources.end() ? nullptr : &it->second;
    }
};

}  // namespace

// Builds in the same order as the trial build: all templates first, then their references. The
// scenes themselves are only registered here and are built when their callbacks run.
void installContent(Engine& engine, std::shared_ptr<const Content> content) {
    auto inst = std::make_shared<Installed>();
    inst->content = content;
    for (const auto& c : content->clips) engine.addClip(c.name, c.length);
    for (const auto& s : content->sprites) engine.addSprite(s);
    // Validated content never fails here; should it, the line goes to the engine log.
    SetFailure logFailure = [&engine](const Unit& u, int node, const std::string& label, const std::string& why) {
        engine.log().error(DataError(u.file, u.where(node), label, why).what());
    };
    for (const Unit& u : content->resources) {
        BuiltUnit built = buildObjects(engine, u, true, logFailure);
        // Must come before the move below, which empties `built`. It also relies on the unit
        // having at least one object.
        engine.addResource(u.name, *built.objects.front());
        inst->resources[u.name] = std::move(built);
    }
    // Sized in full up front so that local[s] belongs to scenes[s]; find() and the callbacks below
    // rely on the matching index.
    inst->local.resize(content->scenes.size());
    for (size_t s = 0; s < content->scenes.size(); ++s)
        for (const Unit& t : content->scenes[s].templates) inst->local[s][t.name] = buildObjects(engine, t, true, logFailure);
    BuiltLookup resourceLookup = [inst](std::string_view n) { return inst->find(size_t(-1), n); };
    for (const Unit& u : content->resources) setReferenceFields(engine, u, inst->resources[u.name], resourceLookup, logFailure);
    for (size_t s = 0; s < content->scenes.size(); ++s) {
        BuiltLookup lookup = [inst, s](std::string_view n) { return inst->find(s, n); };
        for (const Unit& t : content->scenes[s].templates)
            setReferenceFields(engine, t, inst->local[s][t.name], lookup, logFailure);
        // The callback runs after this function has returned, so it holds `inst` and the index by
        // value and uses the engine it is given. Each run builds new scene objects from the shared
        // description, with the templates already built above.
        engine.addScene(content->scenes[s].scene.name, [inst, s](Engine& e) {
            const Unit& scene = inst->content->scenes[s].scene;
            SetFailure failure = [&e](const Unit& u, int node, const std::string& label, const std::string& why) {
                e.log().error(DataError(u.file, u.where(node), label, why).what());
            };
            BuiltLookup templates = [&](std::string_view n) { return inst->find(s, n); };
            BuiltUnit built = buildObjects(e, scene, false, failure, templates);
            setReferenceFields(e, scene, built, templates, failure);
        });
    }
    engine.setBuildOrder(content->buildOrder);
    engine.addService(std::make_unique<ContentTemplates>([inst](std::string_view scene, std::string_view name) -> SceneObject* {
        // A scene name that matches nothing leaves the index at size_t(-1), so the lookup falls
        // back to resources. The returned pointer is not owned by the caller; null means that no
        // template has the name.
        size_t s = size_t(-1);
        for (size_t i = 0; i < inst->content->scenes.size(); ++i)
            if (inst->content->scenes[i].scene.name == scene) s = i;
        const BuiltUnit* built = inst->find(s, name);
        return built && !built->objects.empty() ? built->objects.front().get() : nullptr;
    }));
}

}  // namespace vm::data
