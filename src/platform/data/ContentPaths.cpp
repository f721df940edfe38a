/*
 * Indexes the content's objects by path and answers what a run may find at a path, which clips may
 * play, and which templates and sprites exist. The constructor walks the scenes and templates and
 * fills the tables; the queries only read them. mayHave() and declaredParameters() build on
 * find(), which joins placed objects with template objects whose copies may stand under others.
 * The tables hold pointers into the Content passed in, so it must outlive this object and keep its
 * units unchanged.
 */
#include "platform/data/ContentPaths.h"

#include <algorithm>

#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"

namespace vm::data {

namespace {
/// Copies inside copies inside copies: deeper than any real tree of spawned things.
constexpr int kMaxCopyNesting = 8;

/// The strings a component's list field holds in the content (empty when the field is not given).
std::vector<std::string> stringsOf(const ComponentDesc& c, std::string_view field) {
    std::vector<std::string> out;
    for (const FieldDesc& f : c.fields) {
        // Fields without type information are skipped, and below so are list items that are not
        // strings.
        if (!f.info || f.info->name != field) continue;
        for (const DataValue& item : f.value.items)
            if (auto s = item.literal.as<std::string>()) out.push_back(*s);
    }
    return out;
}
}  // namespace

ContentPaths::ContentPaths(const Content& content) {
    auto add = [](Index& index, const Unit& unit) {
        for (const ObjectDesc& d : unit.nodes) index[d.path].push_back(&d);
    };
    auto clipsOf = [this](const Unit& unit) {
        for (const ObjectDesc& d : unit.nodes)
            for (const ComponentDesc& c : d.components)
                if (c.type && c.type->isA(ClipPlayer::staticType()))
                    for (std::string& clip : stringsOf(c, "clips")) playerClips_.push_back(std::move(clip));
    };
    for (const SceneFile& s : content.scenes) {
        clipsOf(s.scene);
        for (const Unit& t : s.templates) clipsOf(t);
    }
    for (const Unit& t : content.resources) clipsOf(t);
    for (const SceneFile& s : content.scenes) {
        add(placed_, s.scene);
        for (const Unit& t : s.templates) add(templated_, t);
    }
    for (const Unit& t : content.resources) add(templated_, t);
    // Resources go in before the scenes' own templates, so templateRoot() picks the resource when
    // both have the same name.
    for (const Unit& t : content.resources) templates_.push_back(&t);
    for (const SceneFile& s : content.scenes)
        for (const Unit& t : s.templates) templates_.push_back(&t);
    for (const ClipAsset& c : content.clips) clips_.push_back(c.name);
    sprites_ = content.sprites;
}

// Tries the path as a whole, then each split at a slash. For "GameController/Raider/Head" the
// first split asks whether a template holds "Raider/Head" and whether "GameController" can exist;
// the second asks the same of "Head" and "GameController/Raider". Prefixes go through this same
// search, which is how copies inside copies are found.
void ContentPaths::findInto(std::string_view path, int depth, std::vector<const ObjectDesc*>& out) const {
    // The first call has depth 0, so prefixes are followed at most 8 calls down; anything deeper
    // counts as not found.
    if (path.empty() || depth > kMaxCopyNesting) return;
    auto addAll = [&out](const Index& index, std::string_view key) {
        if (auto it = index.find(std::string(key)); it != index.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    addAll(placed_, path);
    addAll(templated_, path);  // a copy made at the top
    // A copy made under an object that may stand at the prefix.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        std::string_view suffix = path.substr(slash + 1);
        // This lookup comes before the recursion, so a prefix is resolved only when some template
        // really has the suffix.
        if (templated_.find(std::string(suffix)) == templated_.end()) continue;
        std::vector<const ObjectDesc*> parent;
        findInto(path.substr(0, slash), depth + 1, parent);
        if (!parent.empty()) addAll(templated_, suffix);
    }
}

std::vector<const ObjectDesc*> ContentPaths::find(std::string_view path) const {
    std::vector<const ObjectDesc*> out;
    findInto(path, 0, out);
    // Sorting by address brings equal pointers together for unique(), so the order of the result
    // says nothing about the order in the content.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::string> ContentPaths::knownPaths() const {
    std::vector<std::string> out;
    for (const Index* index : {&placed_, &templated_})
        for (const auto& [path, objects] : *index) out.push_back(path);
    // The same path can be in both indexes, for a placed object and inside a template.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool ContentPaths::mayHave(std::string_view path, const TypeInfo& type) const {
    for (const ObjectDesc* d : find(path))
        for (const ComponentDesc& c : d->components)
            if (c.type && c.type->isA(type)) return true;
    return false;
}

bool ContentPaths::hasClip(std::string_view name) const {
    return std::find(clips_.begin(), clips_.end(), name) != clips_.end();
}

const ObjectDesc* ContentPaths::templateRoot(std::string_view name) const {
    // A template without roots is passed over and the search goes on to the next one of that name.
    for (const Unit* t : templates_)
        if (t->name == name && !t->roots.empty()) return &t->nodes[size_t(t->roots.front())];
    return nullptr;
}

bool ContentPaths::hasTemplate(std::string_view name) const { return templateRoot(name) != nullptr; }

bool ContentPaths::playable(std::string_view clip) const {
    return hasClip(clip) || std::find(playerClips_.begin(), playerClips_.end(), clip) != playerClips_.end();
}

std::vector<std::string> ContentPaths::declaredParameters(std::string_view path) const {
    std::vector<std::string> out;
    for (const ObjectDesc* d : find(path))
        for (const ComponentDesc& c : d->components) {
            if (!c.type || !c.type->isA(Animator::staticType())) continue;
            size_t before = out.size();
            for (const char* list : {"integerParameters", "floatParameters", "boolParameters", "triggerParameters"})
                for (std::string& p : stringsOf(c, list)) out.push_back(std::move(p));
            // One animator without declarations empties the whole answer: if one at this path
            // declares "Speed" and another nothing, the result is empty, not "Speed". It is also
            // empty when no animator can stand here, so callers cannot tell the two cases apart.
            if (out.size() == before) return {};  // declares none: any name goes
        }
    return out;
}

bool ContentPaths::hasSprite(std::string_view name) const {
    return std::find(sprites_.begin(), sprites_.end(), name) != sprites_.end();
}

}  // namespace vm::data
