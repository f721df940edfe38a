#pragma once
// The places of the scene on show, read out of its static colliders and built once: a collider is
// part of a place when it is solid, moves with no body, and belongs to no character, player, body
// or pickup. Each group of them under one top-level object (the city, the landscape, the arena, the
// observer's deck) is one place, dressed by its own seed (see Places.h). The places are built again
// only when the scene changes or one of their colliders does (appears, goes, moves, grows): every
// frame the viewer only checks a fingerprint of them. Reading only; the game never sees this.
#include <cstdint>
#include <vector>

#include "platform/core/Engine.h"
#include "viewer/Places.h"
#include "viewer/Renderer.h"
#include "viewer/WorldScene.h"

namespace vm {
class Collider;
}

namespace vm::viewer {

class StaticScene {
public:
    /// Brings the places up to date with `colliders` (the frame's enabled colliders).
    void update(const Engine& engine, const std::vector<Collider*>& colliders);

    /// Every place's solids, with a version that changes when they are rebuilt.
    const FixedSolids& fixed() const { return fixed_; }
    const std::vector<Place>& places() const { return places_; }
    /// What each place was built from (its colliders, spots and routes), in the same order.
    const std::vector<PlaceInput>& inputs() const { return inputs_; }
    const std::vector<BuildingBox>& buildings() const { return buildings_; }
    /// How many times the places were built (tests: once per change, not per frame).
    uint64_t builds() const { return builds_; }

    /// Whether a collider is part of a place rather than a thing gathered each frame.
    static bool isStatic(const Collider& c);

private:
    void rebuild(const Engine& engine, const std::vector<const Collider*>& statics);

    FixedSolids fixed_;
    std::vector<Place> places_;
    std::vector<PlaceInput> inputs_;
    std::vector<BuildingBox> buildings_;
    uint64_t fingerprint_ = 0, builds_ = 0;
    bool built_ = false;
};

}  // namespace vm::viewer
