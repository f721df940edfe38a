#pragma once
// What the viewer's tests share: a run of the real `view` loop in this process (the window under
// the test's X server, unpaced), with a probe called after every frame; reading a PNG back; and
// telling colours apart the way a person would (which channel leads).
#include <SDL.h>
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Play.h"
#include "platform/core/Engine.h"
#include "viewer/KeyMap.h"
#include "viewer/Viewer.h"

namespace vm::viewertest {

namespace fs = std::filesystem;

inline const std::string kContent = std::string(VM_SOURCE_DIR) + "/content";
inline const std::string kScenarios = std::string(VM_SOURCE_DIR) + "/scenarios";

/// Queues a mouse button press or release at window point (x, y), as SDL would deliver it.
inline void pushMouseButton(uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x, e.button.y = y;
    SDL_PushEvent(&e);
}

/// Queues a mouse motion to window point (x, y) that moved by (dx, dy) pixels.
inline void pushMouseMotion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x, e.motion.y = y;
    e.motion.xrel = dx, e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

/// Runs the viewer's frame loop in this process and calls hooks around every frame.
class Probe : public app::FrameObserver {
public:
    using Hook = std::function<void(Engine&, viewer::Viewer&)>;
    Probe(viewer::Viewer& v, Hook before, Hook after) : v_(v), before_(std::move(before)), after_(std::move(after)) {}
    bool open(std::string& why) override { return v_.open(why); }
    void started(Engine& e, data::ScriptRunner& r, bool scripted) override {
        v_.started(e, r, scripted);
        v_.setPaced(false);
    }
    bool beforeFrame(Engine& e) override {
        if (before_) before_(e, v_);
        return v_.beforeFrame(e);
    }
    void afterFrame(Engine& e) override {
        v_.afterFrame(e);
        if (after_) after_(e, v_);
    }
    std::vector<std::string> finished(Engine& e) override { return v_.finished(e); }
    bool readsHistories() const override { return v_.readsHistories(); }

private:
    viewer::Viewer& v_;
    Hook before_, after_;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // top row first
    /// The pixel's colour, 0..1 per channel.
    Color at(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
    }
};

inline Picture readPng(const fs::path& file) {
    Picture pic;
    cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        pic.width = cairo_image_surface_get_width(s);
        pic.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        pic.rgb.resize(size_t(pic.width) * size_t(pic.height) * 3);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                unsigned char* p = &pic.rgb[(size_t(y) * size_t(pic.width) + size_t(x)) * 3];
                p[0] = (v >> 16) & 0xff, p[1] = (v >> 8) & 0xff, p[2] = v & 0xff;
            }
    }
    cairo_surface_destroy(s);
    return pic;
}

/// Whether `seen` is `wanted`'s hue with some light on it: the same channel leads by a margin,
/// and the others keep their order.
inline bool sameHue(Color seen, Color wanted) {
    auto lead = [](Color c) { return c.r >= c.g && c.r >= c.b ? 0 : c.g >= c.b ? 1 : 2; };
    const float s[3] = {seen.r, seen.g, seen.b};
    const int l = lead(wanted);
    const float second = std::max(s[(l + 1) % 3], s[(l + 2) % 3]);
    return lead(seen) == l && s[l] - second > 0.15f;
}

/// The sky's blue (or its haze towards the horizon): blue leads, and it is bright.
inline bool skyLike(Color c) { return c.b >= c.r && c.b >= c.g && c.b > 0.6f && c.b - c.r > 0.08f; }

/// How light a colour looks, 0..1.
inline float luminance(Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

inline viewer::KeyMap keymap() { return viewer::KeyMap::load(kContent + "/keymap.json"); }

}  // namespace vm::viewertest
