#pragma once
// The names the gameplay reports to analytics: the game's name and one mode per environment. The
// portals' tags use the same names for the environments they lead to.
#include <string_view>

namespace vm::GameModes {

inline constexpr const char* GameName = "vellomark";

/// "landscape", "city" or "forest" for environment 0, 1 or 2; null for any other number.
constexpr const char* modeName(int env) {
    switch (env) {
        case 0: return "landscape";
        case 1: return "city";
        case 2: return "forest";
        default: return nullptr;
    }
}

/// The environment a portal tagged `tag` leads to: 0 "landscape", 1 "city", 2 "forest"; -1 for any
/// other tag.
constexpr int environmentOfPortalTag(std::string_view tag) {
    for (int env = 0; env < 3; ++env)
        if (tag == modeName(env)) return env;
    return -1;
}

}  // namespace vm::GameModes
