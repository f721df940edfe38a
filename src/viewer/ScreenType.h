#pragma once
// The type of the player's screen: DejaVu Sans Bold (Debian's fonts-dejavu-core) rasterised once,
// when the window opens, at a ladder of pixel sizes 20 % apart, so that any size a widget asks for
// is drawn from the nearest size at or above it, scaled down by less than a fifth: crisp at 720 and
// 1080 lines alike, with no atlas to rebuild when the window changes size. The inspector keeps the
// default font of the immediate-mode toolkit, which stays the first one of the atlas.
//
// The words a player reads are drawn by `drawWords`: wrapped at spaces to the width of their box,
// shrunk (never below the smallest readable size) until they fit it, and aligned in it.
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "platform/ui/Text.h"

struct ImDrawList;
struct ImFont;

namespace vm::viewer {

class ScreenType {
public:
    /// Adds the ladder of sizes to the current toolkit context's font atlas (before its first frame).
    /// Without the font file the screen falls back to the toolkit's default font; `why` says so.
    bool load(std::string& why);
    bool loaded() const { return !ladder_.empty(); }

    /// The font to draw `pixels`-high words with: the smallest size of the ladder at or above it.
    ImFont* fontFor(float pixels) const;

    /// Draws `words` inside the box (window pixels), at most `pixels` high, in `colour` (RGBA32),
    /// wrapped and shrunk to fit. A thin dark outline keeps light words readable over the world.
    void drawWords(ImDrawList& list, std::string_view words, float left, float top, float right, float bottom, float pixels,
                   unsigned colour, TextAlign align, bool outline = false) const;

    /// The lines `words` wrap into at `pixels` within `width`, and their widest line (for tests and layout).
    std::vector<std::string> wrap(std::string_view words, float pixels, float width, float* widest = nullptr) const;

    /// The font file used, for the docs and error lines.
    static const char* fontPath();

private:
    /// Words laid out in a box: the size they fit at and their lines.
    struct Layout {
        float pixels = 0.f;
        std::vector<std::string> lines;
    };
    const Layout& layout(std::string_view words, float pixels, float width, float height) const;

    std::vector<ImFont*> ladder_;  // ascending sizes
    // Layouts of recent frames (the same words in the same box are laid out once, not every frame).
    mutable std::unordered_map<std::string, Layout> layouts_;
};

}  // namespace vm::viewer
