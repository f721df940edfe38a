#pragma once
// What the content puts at an object path, for checking session scripts before anything runs.
//
// A run's objects come from the scenes (every placed object, template instances expanded) and from
// copies of templates (the resources store's and the scenes' own) that code makes at run time, under
// a placed object or at the top: "GameController/Raider/Head" is the Raider template's Head in a copy
// placed under the scene's GameController. A path that names neither is a typo in the script.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/Content.h"

namespace vm::data {

class ContentPaths {
public:
    explicit ContentPaths(const Content& content);

    /// Every content object a run's object at `path` may be: placed objects of any scene with that
    /// path, and template objects whose copy may stand there. Empty: nothing can be at `path`.
    std::vector<const ObjectDesc*> find(std::string_view path) const;
    /// Whether some object that may stand at `path` carries a component of `type` (or derived).
    bool mayHave(std::string_view path, const TypeInfo& type) const;
    bool hasClip(std::string_view name) const;
    /// A stored template of that name: the resources store's or some scene file's own.
    bool hasTemplate(std::string_view name) const;
    /// The root of that template (the first found), or null.
    const ObjectDesc* templateRoot(std::string_view name) const;
    /// Whether anything may play a clip of that name: an audio clip asset, or a clip a clip player
    /// of the content holds.
    bool playable(std::string_view clip) const;
    /// The parameters the animators that may stand at `path` declare, together; empty when one of
    /// them declares none (it takes any name).
    std::vector<std::string> declaredParameters(std::string_view path) const;
    bool hasSprite(std::string_view name) const;
    /// Every path a placed object has in some scene, and every path inside a template, sorted.
    std::vector<std::string> knownPaths() const;

private:
    using Index = std::unordered_map<std::string, std::vector<const ObjectDesc*>>;
    void findInto(std::string_view path, int depth, std::vector<const ObjectDesc*>& out) const;

    Index placed_, templated_;
    std::vector<std::string> clips_, sprites_, playerClips_;
    std::vector<const Unit*> templates_;
};

}  // namespace vm::data
