/*
 * Loads one font at a ladder of pixel sizes, then measures, wraps, shrinks and draws words with
 * it. Drawing asks for a layout, which wraps at falling sizes until the box holds the lines, and
 * both pick their font through the same lookup, so measured widths match what is drawn. Finished
 * layouts are cached, even from const methods. An empty ladder, before loading or after a failed
 * load, makes the lookup fall back to the toolkit's current font.
 */
#include "viewer/ScreenType.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <imgui.h>

namespace vm::viewer {

namespace {

constexpr float kSmallest = 12.f;  // pixels: the smallest size words shrink to
constexpr float kLargest = 170.f;  // pixels: above it the largest size is scaled up
constexpr float kStep = 1.2f;

// Basic Latin and a few marks the content uses (middle dot, times sign, ellipsis). The array must
// outlive the atlas.
const ImWchar kGlyphs[] = {0x0020, 0x007E, 0x00B7, 0x00B7, 0x00D7, 0x00D7, 0x2026, 0x2026, 0};

// The huge maximum width and zero wrap width leave the text unbroken by the toolkit, so a width
// here is that of the whole line.
ImVec2 sizeOf(const ImFont* font, float pixels, std::string_view s) {
    return font->CalcTextSizeA(pixels, 1e9f, 0.f, s.data(), s.data() + s.size());
}

}  // namespace

const char* ScreenType::fontPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

bool ScreenType::load(std::string& why) {
    ladder_.clear();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.Fonts.empty()) atlas.AddFontDefault();  // the inspector's, first so it stays the default
    std::error_code ec;
    // With an error code this overload reports trouble as false instead of throwing.
    if (!std::filesystem::exists(fontPath(), ec)) {
        why = std::string("vellomark view: no screen font at ") + fontPath() + " (scripts/deps installs fonts-dejavu-core)";
        return false;
    }
    // Running to kLargest * kStep (204) guarantees a rung at or above 170: the last is about
    // 184.9, rounded to 185.
    for (float px = kSmallest; px < kLargest * kStep; px *= kStep) {
        ImFontConfig config;
        config.OversampleH = px < 24.f ? 2 : 1;  // large glyphs need no sub-pixel samples
        config.OversampleV = 1;
        config.PixelSnapH = true;
        ImFont* f = atlas.AddFontFromFileTTF(fontPath(), std::round(px), &config, kGlyphs);
        if (!f) {
            why = std::string("vellomark view: cannot read the screen font ") + fontPath();
            // Drops the rungs already added, so a partly filled ladder never counts as loaded.
            ladder_.clear();
            return false;
        }
        ladder_.push_back(f);
    }
    return true;
}

ImFont* ScreenType::fontFor(float pixels) const {
    if (ladder_.empty()) return ImGui::GetFont();
    // The half pixel makes up for rounding in the ladder: the 14.4 rung is stored as 14 and still
    // serves a request for 14.4.
    for (ImFont* f : ladder_)
        if (f->FontSize + 0.5f >= pixels) return f;
    return ladder_.back();
}

std::vector<std::string> ScreenType::wrap(std::string_view words, float pixels, float width, float* widest) const {
    const ImFont* font = fontFor(pixels);
    std::vector<std::string> lines;
    float most = 0.f;
    // Each line of the text (an explicit line break starts a new one) wraps at spaces.
    size_t start = 0;
    // The `<=` gives empty text, or text ending in a line break, one last empty line.
    while (start <= words.size()) {
        size_t end = words.find('\n', start);
        if (end == std::string_view::npos) end = words.size();
        std::string_view para = words.substr(start, end - start);
        std::string line;
        size_t i = 0;
        while (i <= para.size()) {
            size_t j = para.find(' ', i);
            if (j == std::string_view::npos) j = para.size();
            const std::string_view word = para.substr(i, j - i);
            std::string tried = line.empty() ? std::string(word) : line + " " + std::string(word);
            // A word wider than the box still gets a line to itself; `widest` then exceeds
            // `width`, which tells the layout to shrink.
            if (!line.empty() && sizeOf(font, pixels, tried).x > width) {
                most = std::max(most, sizeOf(font, pixels, line).x);
                lines.push_back(std::move(line));
                line = std::string(word);
            } else {
                line = std::move(tried);
            }
            i = j + 1;
        }
        most = std::max(most, sizeOf(font, pixels, line).x);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (widest) *widest = most;
    return lines;
}

const ScreenType::Layout& ScreenType::layout(std::string_view words, float pixels, float width, float height) const {
    // Sizes enter the key in sixteenths of a pixel, so tinier differences share a layout.
    std::string key(words);
    key += '\x1f' + std::to_string(std::lround(pixels * 16.f)) + ',' + std::to_string(std::lround(width * 16.f)) + ',' +
           std::to_string(std::lround(height * 16.f));
    if (auto it = layouts_.find(key); it != layouts_.end()) return it->second;
    // Clearing comes before the insertion, so the returned reference holds until a later call
    // clears the cache.
    if (layouts_.size() > 1024) layouts_.clear();  // the screens change, and the window's size
    // The largest size up to the asked one whose wrapped lines fit the box.
    Layout l;
    l.pixels = std::max(pixels, 1.f);
    float widest = 0.f;
    for (;;) {
        l.lines = wrap(words, l.pixels, width, &widest);
        const float tall = float(l.lines.size()) * l.pixels * 1.15f;
        // At the smallest size the lines are kept even if they overflow. A request already below
        // it is used as asked, not enlarged.
        if ((widest <= width && tall <= height) || l.pixels <= kSmallest) break;
        // For two lines in a box 80 high, 40 needs 92, 36.8 needs 84.6, and 33.9 fits with 77.9.
        l.pixels = std::max(kSmallest, l.pixels * 0.92f);
    }
    return layouts_.emplace(std::move(key), std::move(l)).first->second;
}

void ScreenType::drawWords(ImDrawList& list, std::string_view words, float left, float top, float right, float bottom,
                           float pixels, unsigned colour, TextAlign align, bool outline) const {
    if (words.empty() || right <= left || bottom <= top) return;
    const float width = right - left, height = bottom - top;
    const Layout& laid = layout(words, pixels, width, height);
    const float px = laid.pixels;
    const std::vector<std::string>& lines = laid.lines;
    ImFont* font = fontFor(px);
    const float lineHeight = px * 1.15f;
    // Centres the block of lines, then each line's glyphs within its spacing: two lines at 20 in a
    // box 100 high start 27 + 1.5 below the top.
    float y = top + (height - float(lines.size()) * lineHeight) * 0.5f + (lineHeight - px) * 0.5f;
    // The outline fades with the words, at three quarters of their alpha.
    const ImU32 shadow = IM_COL32(0, 0, 0, (colour >> IM_COL32_A_SHIFT & 0xFF) * 3 / 4);
    for (const std::string& line : lines) {
        const float w = sizeOf(font, px, line).x;
        const float x = align == TextAlign::Left ? left : align == TextAlign::Right ? right - w : left + (width - w) * 0.5f;
        const ImVec2 at(std::round(x), std::round(y));
        if (outline) {
            const float o = std::max(1.f, px / 18.f);
            for (const ImVec2 d : {ImVec2(-o, 0), ImVec2(o, 0), ImVec2(0, -o), ImVec2(0, o)})
                list.AddText(font, px, ImVec2(at.x + d.x, at.y + d.y), shadow, line.c_str());
        }
        list.AddText(font, px, at, colour, line.c_str());
        y += lineHeight;
    }
}

}  // namespace vm::viewer
