#pragma once
// The viewer's desktop window: SDL2 with an OpenGL 3.3 core context and Dear ImGui on top (its
// SDL2 and OpenGL3 backends). One at a time; closing it shuts all three down in order.
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "viewer/ScreenType.h"

namespace vm::viewer {

class Window {
public:
    /// Opens a window of `width` x `height` pixels; null with `why` set (one line) when there is no
    /// display server or no OpenGL 3.3.
    static std::unique_ptr<Window> open(const std::string& title, int width, int height, std::string& why);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl() const { return window_; }
    /// The drawable size in pixels.
    int width() const;
    int height() const;
    /// Starts an ImGui frame (after the frame's events were handed to ImGui).
    void beginUi();
    /// Renders ImGui's draw data over what was drawn.
    void endUi();
    void present();
    /// The frame as shown, top row first, RGBA.
    std::vector<unsigned char> readPixels() const;
    /// The OpenGL renderer drawing into the window ("llvmpipe (LLVM 15.0.6, 256 bits)").
    std::string rendererName() const;
    /// The type of the player's screen, loaded into the toolkit's atlas when the window opened.
    const ScreenType& type() const { return type_; }

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imgui_ = false;
    ScreenType type_;
};

/// Writes RGBA pixels (top row first) as a PNG; false with `why` set when it cannot.
bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height, std::string& why);

}  // namespace vm::viewer
