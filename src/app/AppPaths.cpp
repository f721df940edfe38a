/*
 * Finds the repository by walking up the directory tree and the user's folders from environment
 * variables; it creates nothing and reports a miss as an empty optional.
 */
#include "app/AppPaths.h"

#include <cstdlib>

namespace vm::app {

namespace fs = std::filesystem;

namespace {
// From /a/b/bin it tries /a/b/bin, /a/b, /a and then /.
std::optional<fs::path> searchUp(fs::path from) {
    std::error_code ec;
    for (fs::path p = from; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p / "content" / "build.json", ec)) return p;
        // The parent of a root is the root itself, so without this stop the loop would not end.
        if (p == p.parent_path()) break;
    }
    return std::nullopt;
}
}  // namespace

std::optional<fs::path> findRepoRoot() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        if (auto r = searchUp(exe.parent_path())) return r;
    fs::path cwd = fs::current_path(ec);
    if (!ec)
        if (auto r = searchUp(cwd)) return r;
    return std::nullopt;
}

std::optional<fs::path> defaultPrefsPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over as if it were unset, and HOME is tried.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "vellomark" / "prefs.sqlite";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "share" / "vellomark" / "prefs.sqlite";
    return std::nullopt;
}

std::optional<fs::path> defaultNavCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "vellomark" / "navmesh";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".cache" / "vellomark" / "navmesh";
    return std::nullopt;
}

}  // namespace vm::app
