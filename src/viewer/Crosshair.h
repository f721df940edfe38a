#pragma once
// The first-person view's aim: a reticle at the centre of the screen where the scene's HUD shows
// none of its own (the player's reticle image drawn by the screen), and a hit marker, four short
// strokes round the centre that flash when the player's shot strikes a character and fade over a
// quarter of a second of game time. Both only read the game: the hit comes from the kit's journal
// (a shot of the player and, in the same frame, an impact on flesh).
#include <cstddef>

#include "platform/core/Engine.h"

struct ImDrawList;

namespace vm::viewer {

class ScreenView;

class Crosshair {
public:
    /// How long the hit marker shows, in seconds of game time.
    static constexpr double kMarkerSeconds = 0.25;

    /// Reads the hits since the last frame and whether the HUD shows its own reticle.
    void update(const Engine& engine, const ScreenView& screen);
    /// How strongly the hit marker shows now: 1 just after a hit, down to 0.
    float marker() const;
    /// The game time of the player's last hit on a character, or a negative number.
    double lastHit() const { return lastHit_; }
    bool hudReticle() const { return hudReticle_; }

    /// Draws the reticle (unless the HUD has one) and the hit marker round (cx, cy); `scale` is the
    /// screen's pixels per point of the 1080-line reference screen.
    void draw(ImDrawList& list, float cx, float cy, float scale) const;

private:
    size_t impactsSeen_ = 0, shotsSeen_ = 0;
    double lastHit_ = -1.0, now_ = 0.0;
    bool hudReticle_ = false;
};

}  // namespace vm::viewer
