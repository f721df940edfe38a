#pragma once
// The names the gameplay reports to analytics: the game's name and one mode per environment.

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

}  // namespace vm::GameModes
