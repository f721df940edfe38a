#pragma once
// Where the `vellomark` command finds the repository's content and scripts, the player's
// preference store and its cache of navigation meshes.
#include <filesystem>
#include <optional>
#include <string>

namespace vm::app {

/// The folder holding content/build.json: searched from the executable's folder upwards, then from
/// the working folder upwards.
std::optional<std::filesystem::path> findRepoRoot();
/// The default preference store: $XDG_DATA_HOME/vellomark/prefs.sqlite, else
/// ~/.local/share/vellomark/prefs.sqlite; empty when neither variable is set.
std::optional<std::filesystem::path> defaultPrefsPath();
/// Where baked navigation meshes are kept between runs: $XDG_CACHE_HOME/vellomark/navmesh, else
/// ~/.cache/vellomark/navmesh; empty when neither variable is set.
std::optional<std::filesystem::path> defaultNavCacheFolder();

}  // namespace vm::app
