/*
 * Prepares one windowed run: it checks the screenshot's name, loads the key map, sets the run's
 * options and hands the run to app::play() with a Viewer attached.
 */
#include "viewer/View.h"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "app/AppPaths.h"
#include "app/OutputPath.h"
#include "app/SessionMap.h"
#include "platform/data/DataError.h"
#include "viewer/Viewer.h"

namespace vm::viewer {

namespace fs = std::filesystem;

namespace {

/// The key map: --keymap, else keymap.json in the content folder, else the repository's.
fs::path keymapPath(const app::PlayOptions& run, const ViewOptions& options) {
    if (options.keymap) return *options.keymap;
    std::error_code ec;
    // With an error code, a folder that cannot be read counts as having no key map instead of
    // throwing.
    if (run.content && fs::exists(fs::path(*run.content) / "keymap.json", ec)) return fs::path(*run.content) / "keymap.json";
    if (auto root = app::findRepoRoot()) return *root / "content" / "keymap.json";
    return "keymap.json";
}

}  // namespace

int view(app::PlayOptions run, const ViewOptions& options) {
    // Checked before anything is loaded, so a bad name ends the command without opening a window.
    if (options.screenshot)
        if (std::string why = app::pictureInOutputProblem(run.out, *options.screenshot); !why.empty()) {
            std::fprintf(stderr, "vellomark view: --screenshot %s: %s\n",
                         options.screenshot->empty() ? "''" : options.screenshot->c_str(), why.c_str());
            return app::kExitBadInput;
        }
    KeyMap keys;
    try {
        // A key map that cannot be loaded ends the command with the bad-input status; there is no
        // built-in map to fall back on.
        keys = KeyMap::load(keymapPath(run, options));
    } catch (const data::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return app::kExitBadInput;
    }
    run.defaultScript = false;  // without a script the person plays
    run.untilStopped = true;
    run.realtime = false;       // the viewer paces the run itself
    Viewer viewer(options, std::move(keys), run.out);
    if (run.content) viewer.setContentFolder(*run.content);
    return app::play(run, &viewer);
}

}  // namespace vm::viewer
