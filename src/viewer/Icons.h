#pragma once
// The screen's icons: one small SVG file per sprite name (content/icons/NAME.svg), read once with
// librsvg and rasterised with cairo into an OpenGL texture at each size it is drawn, so an icon is
// as sharp at 720 lines as at 1080. How an icon fills its rectangle is the SVG's own
// preserveAspectRatio: kept proportions by default, stretched for a button face or a bar ("none").
// A sprite without a file, or with one librsvg cannot read, draws nothing (and says so once on
// stderr): the run's outputs never depend on the icons.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace vm::viewer {

class Icons {
public:
    Icons();
    ~Icons();
    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;

    /// The folder of the SVG files.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& folder() const { return folder_; }

    /// The texture of `sprite` at `width` x `height` pixels (made on first use), or 0 without an icon.
    unsigned texture(const std::string& sprite, int width, int height);
    /// Frees every texture (while the window's context is still there).
    void clear();
    /// Starts a frame: textures not drawn for a while (a size the window no longer has) are freed.
    void beginFrame();

    /// Rasterises `file` at `width` x `height` into straight-alpha RGBA, top row first; empty with
    /// `why` set when librsvg cannot read it. For tests and the check of the shipped icons.
    static std::basic_string<uint8_t> rasterise(const std::string& file, int width, int height, std::string& why);

    size_t textureCount() const { return textures_.size(); }

private:
    struct Texture {
        unsigned id = 0;
        uint64_t lastUsed = 0;
    };
    std::string folder_;
    std::map<std::tuple<std::string, int, int>, Texture> textures_;
    std::set<std::string> missing_;
    uint64_t frame_ = 0;
};

}  // namespace vm::viewer
