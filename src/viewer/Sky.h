#pragma once
// The light every place is seen in: one sun high in the south-east, the sky's blue from above and
// the ground's bounce from below, and a haze that fades far things into the horizon's colour. The
// renderer draws with these; the tests that look for lit faces and shadows read them.
#include <cmath>

#include "platform/core/Math.h"

namespace vm::viewer::sky {

/// Towards the sun (unit): east (+x), up and a little south (-z), about 49 degrees above the
/// horizon, so that shadows fall to the west and north, across the streets the player looks down.
inline Vec3 sunDirection() { return Vec3{0.55f, 0.75f, -0.37f}.normalized(); }

/// Colours, 0..1.
inline constexpr Color kZenith{0.30f, 0.52f, 0.84f, 1.f};
inline constexpr Color kHorizon{0.72f, 0.80f, 0.88f, 1.f};  // also the haze's colour
inline constexpr Color kSun{1.00f, 0.95f, 0.84f, 1.f};
/// Light on a face turned straight to the sun, besides the ambient.
inline constexpr float kSunStrength = 0.62f;
/// Ambient light from the sky above and the ground's bounce below.
inline constexpr Color kSkyAmbient{0.52f, 0.56f, 0.62f, 1.f};
inline constexpr Color kGroundAmbient{0.40f, 0.38f, 0.34f, 1.f};

/// The haze, over the distance `d` along the ground (a camera high up sees the ground below it
/// clear): nothing within `kHazeStart` metres; beyond it the share of the horizon's colour is
/// 1 - exp(-(d - start) * density).
inline constexpr float kHazeStart = 45.f;
inline constexpr float kHazeDensity = 0.008f;

inline float hazeAt(float metres) { return metres <= kHazeStart ? 0.f : 1.f - std::exp(-(metres - kHazeStart) * kHazeDensity); }

/// The shadow map: one square map of this many texels a side, over a square of twice
/// `kShadowReach` metres around what the camera looks at.
inline constexpr int kShadowTexels = 2048;
inline constexpr float kShadowReach = 70.f;

}  // namespace vm::viewer::sky
