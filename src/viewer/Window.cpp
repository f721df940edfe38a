#include "viewer/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "app/Drawing.h"
#include "viewer/Gl.h"

namespace vm::viewer {

std::unique_ptr<Window> Window::open(const std::string& title, int width, int height, std::string& why) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        why = "vellomark view: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set); run it on a desktop, "
              "or under xvfb-run";
        return nullptr;
    }
    // Only the display servers named in the environment: SDL would otherwise fall back to a
    // window nobody sees (its off-screen driver) when the named server is not there. An
    // SDL_VIDEODRIVER set by the user still wins.
    const bool x11 = display && *display, way = wayland && *wayland;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!x11 && wayland[0] != '/' && (!runtime || !*runtime)) {
        why = "vellomark view: no display server (WAYLAND_DISPLAY names a socket, but XDG_RUNTIME_DIR, where it lies, is "
              "not set); run it on a desktop, or under xvfb-run";
        return nullptr;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, x11 && way ? "x11,wayland" : x11 ? "x11" : "wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = std::string("vellomark view: cannot open the display (") + SDL_GetError() + "); run it on a desktop, or under xvfb-run";
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    std::unique_ptr<Window> w(new Window);
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) {
        why = std::string("vellomark view: cannot open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        why = std::string("vellomark view: no OpenGL 3.3 core context (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_GL_MakeCurrent(w->window_, w->context_);
    SDL_GL_SetSwapInterval(0);  // the viewer paces itself to the wall clock

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini left behind
    ImGui::StyleColorsDark();
    // The screen's type; without the font the words still show, in the toolkit's own font.
    if (std::string fontWhy; !w->type_.load(fontWhy)) std::fprintf(stderr, "%s\n", fontWhy.c_str());
    ImGui_ImplSDL2_InitForOpenGL(w->window_, w->context_);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    w->imgui_ = true;
    return w;
}

Window::~Window() {
    // The reverse of the order in open: the OpenGL backend frees its GL objects while the context
    // still exists, and the context goes before its window.
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    // SDL's video stays initialised for the rest of the process: quitting it closes the display
    // connection, which unloads Mesa's driver (the next window would load it again) and leaves the
    // driver's process-long allocations without a name for the leak checker's suppressions.
}

int Window::width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

void Window::beginUi() {
    // Both backends go first: ImGui::NewFrame reads the display size and time step that the SDL2
    // one fills in.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void Window::endUi() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Window::present() { SDL_GL_SwapWindow(window_); }

std::string Window::rendererName() const {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

std::vector<unsigned char> Window::readPixels() const {
    const int w = width(), h = height();
    std::vector<unsigned char> raw(size_t(w) * size_t(h) * 4), out(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // With h = 3, output row 0 is copied from raw row 2, and row 2 from raw row 0.
    for (int y = 0; y < h; ++y)  // GL's first row is the bottom one
        std::copy_n(raw.begin() + ptrdiff_t(size_t(h - 1 - y) * size_t(w) * 4), size_t(w) * 4, out.begin() + ptrdiff_t(size_t(y) * size_t(w) * 4));
    return out;
}

bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height, std::string& why) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
            *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) = v;
        }
    cairo_surface_mark_dirty(s);
    // As every output: never through a symbolic link planted at the name.
    const bool written = app::draw::writePng(s, path, &why);
    cairo_surface_destroy(s);
    return written;
}

}  // namespace vm::viewer
