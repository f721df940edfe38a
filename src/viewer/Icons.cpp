/*
 * Turns SVG icons into OpenGL textures, one for each sprite name and pixel size, and keeps them
 * between frames. A request goes through the texture cache, then the set of sprites that failed
 * before, and only then to librsvg and cairo. beginFrame advances the counter that stamps each use
 * and drops textures whose stamp is too old. Requests, clean-up and destruction call OpenGL, so
 * its context must be current; rasterising needs none.
 */
#include "viewer/Icons.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "viewer/Gl.h"

namespace vm::viewer {

namespace {

constexpr uint64_t kKeepFrames = 240;  // a texture not drawn for 4 s of frames goes
constexpr int kLargest = 2048;         // pixels a side

}  // namespace

Icons::Icons() = default;

Icons::~Icons() { clear(); }

// Failed sprites stay in missing_, so they are not tried again after a clear.
void Icons::clear() {
    for (auto& [key, t] : textures_) glDeleteTextures(1, &t.id);
    textures_.clear();
}

std::basic_string<uint8_t> Icons::rasterise(const std::string& file, int width, int height, std::string& why) {
    std::basic_string<uint8_t> out;
    if (width <= 0 || height <= 0 || width > kLargest || height > kLargest) {
        why = "size out of range";
        return out;
    }
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    if (!handle) {
        why = error ? error->message : "unreadable";
        if (error) g_error_free(error);
        return out;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0.0, 0.0, double(width), double(height)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    // The context and the handle are finished with whether or not drawing worked; the surface must
    // live on until its pixels are read.
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!drawn) {
        why = error ? error->message : "cannot draw it";
        if (error) g_error_free(error);
        cairo_surface_destroy(surface);
        return out;
    }
    // Cairo may still hold pending drawing, so the flush has to come before the pixels are read
    // directly.
    cairo_surface_flush(surface);
    // Cairo keeps premultiplied native-endian ARGB; the screen blends straight RGBA.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A row can be longer than width * 4 bytes, so the source steps by stride while the output is
    // packed tight.
    const int stride = cairo_image_surface_get_stride(surface);
    out.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const uint32_t a = v >> 24;
            uint8_t* p = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Divides the alpha back out, rounding to nearest: colour 64 at alpha 128 gives (64 *
            // 255 + 64) / 128 = 128. Alpha 0 gives 0 instead of a division by zero.
            auto un = [a](uint32_t c) { return uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0); };
            p[0] = un((v >> 16) & 0xff), p[1] = un((v >> 8) & 0xff), p[2] = un(v & 0xff), p[3] = uint8_t(a);
        }
    cairo_surface_destroy(surface);
    return out;
}

unsigned Icons::texture(const std::string& sprite, int width, int height) {
    // Clamping comes before the key is built, so requests for 0 and 1 pixels share one texture.
    width = std::clamp(width, 1, kLargest), height = std::clamp(height, 1, kLargest);
    const auto key = std::make_tuple(sprite, width, height);
    if (auto it = textures_.find(key); it != textures_.end()) {
        it->second.lastUsed = frame_;
        return it->second.id;
    }
    if (missing_.count(sprite)) return 0;
    const std::string file = (std::filesystem::path(folder_) / (sprite + ".svg")).string();
    std::string why;
    const std::basic_string<uint8_t> rgba = rasterise(file, width, height, why);
    if (rgba.empty()) {
        missing_.insert(sprite);
        std::fprintf(stderr, "vellomark view: no icon for sprite '%s' (%s: %s)\n", sprite.c_str(), file.c_str(), why.c_str());
        return 0;
    }
    Texture t;
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps, so it must
    // be replaced.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    t.lastUsed = frame_;
    textures_.emplace(key, t);
    return t.id;
}

void Icons::beginFrame() {
    ++frame_;
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A texture last used in frame 10 goes when frame 251 starts. lastUsed is never ahead of
        // frame_, so the unsigned difference cannot wrap.
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            glDeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vm::viewer
