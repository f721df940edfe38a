#pragma once
// The characters of the world as the viewer sees them each frame, worked out of the game's state
// and drawn with CharacterModel: every enabled NPC (its look from its template and faction, its
// pose from its animator, speed, aim, last shot and last hit, the hourglass's freeze and the grab
// laser), every dead body (the character it was, falling, then lying until it is removed), and the
// forest's animals. It only reads the engine.
//
// What a pose needs from one frame to the next lives here, by character: how far it has walked
// (the stride follows the distance, so the feet keep step with the ground) and how fast it goes,
// when a body appeared (its fall), and who died where (a body falls as the character it replaces,
// at its size). All of it runs on game time, so a paused game holds every pose.
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "viewer/CharacterModel.h"
#include "viewer/ViewMath.h"
#include "viewer/Solid.h"

namespace vm {
class SceneObject;
}

namespace vm::viewer {

/// A character as drawn this frame, for the effects (muzzle flashes, hits) and the tests.
struct CharacterSeen {
    Ref<SceneObject> object;
    CharacterLook look;
    CharacterPose pose;
    CharacterPoints points;
    float scale = 1.f;
    bool dead = false;
};

class Characters {
public:
    /// Adds this frame's characters to `out`, each in the detail its size on the screen of `view`
    /// asks for (every one in full without a view).
    void gather(const Engine& engine, const ViewCamera* view, std::vector<Solid>& out);

    /// The characters drawn by the last gather.
    const std::vector<CharacterSeen>& seen() const { return seen_; }

    /// Whether a collider on `o` belongs to a character drawn here (its collider is not drawn).
    static bool drawsItself(const SceneObject& o);

    /// Characters shorter than these on the screen get the coarse figure, and the tiny one.
    static constexpr float kCoarsePixels = 45.f;
    static constexpr float kTinyPixels = 22.f;
    /// How tall a character `height` metres tall standing at `at` is in `view`, in pixels.
    static float pixelsTall(const ViewCamera& view, Vec3 at, float height);

private:
    struct Track {
        Ref<SceneObject> object;
        /// The video-unlocked character's glow object, shown while it is on.
        Ref<SceneObject> glow;
        CharacterLook look;
        Vec3 lastPosition;
        double lastTime = 0.0;
        double firstSeen = 0.0;
        float stride = 0.f;
        float speed = 0.f;
        float scale = 1.f;
        uint64_t frame = 0;
        bool dead = false;
    };
    Track& track(const SceneObject& o, double now, bool& fresh);
    void walk(Track& t, Vec3 position, double now);
    void emit(const Track& t, CharacterPose pose, const Placement& node, Vec3 scale, const ViewCamera* view, std::vector<Solid>& out);
    void addBanners(const Engine& engine, std::vector<Solid>& out);

    std::unordered_map<const Life*, Track> tracks_;
    /// The characters that went this frame (their bodies take their looks).
    std::vector<Track> gone_;
    std::vector<CharacterSeen> seen_;
    uint64_t frame_ = 0;
};

/// The look of a live character or of a character template `o`, in the colour of `faction`.
CharacterLook characterLookOf(const SceneObject& o, int faction);

}  // namespace vm::viewer
