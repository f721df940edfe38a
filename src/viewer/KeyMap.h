#pragma once
// The key map: which keys and mouse buttons feed which of the input service's named axes and
// virtual buttons, how far a mouse move turns the view, and the viewer's own keys. It is data
// (content/keymap.json, described in docs/viewer.md):
//
//   {"keys":   [{"key": "W", "axis": "Vertical", "value": 1}, {"key": "Space", "button": "Jump"}],
//    "mouse":  [{"mouse": "Left", "button": "Fire"}],
//    "wheel":  {"up": "PrevWeapon", "down": "NextWeapon"},
//    "look":   {"horizontal": "SwipeX", "vertical": "SwipeY", "perPixel": 0.075, "invertY": false},
//    "viewer": {"F1": "inspector", "F2": "camera", "P": "pause", "N": "step", "L": "look"}}
//
// Held keys of one axis add up (cut to -1..1); an axis is written only when its keys change it, so
// an on-screen stick dragged with the mouse is not overwritten. Keys and buttons are SDL's names.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

namespace vm {
class Input;
}

namespace vm::viewer {

/// What a viewer key does.
enum class ViewerAction { Inspector, Camera, Triggers, NavMesh, Pause, Step, Look, ReleaseMouse, Quit };

struct KeyMap {
    struct AxisKey {
        SDL_Keycode key;
        std::string axis;
        float value;
    };
    struct ButtonKey {
        SDL_Keycode key;
        std::string button;
    };
    struct MouseButton {
        uint8_t mouse;  // SDL_BUTTON_LEFT, ...
        std::string button;
    };
    std::vector<AxisKey> axes;
    std::vector<ButtonKey> buttons;
    std::vector<MouseButton> mouse;
    std::string wheelUp, wheelDown;  // buttons tapped by the wheel
    std::string lookHorizontal = "SwipeX", lookVertical = "SwipeY";
    float lookPerPixel = 0.075f;  // axis value per pixel of mouse move in one frame
    bool invertY = false;
    std::map<SDL_Keycode, ViewerAction> viewer;

    /// Reads a key map; throws data::DataError naming the file and the entry.
    static KeyMap load(const std::filesystem::path& path);
    static KeyMap parse(const std::string& text, const std::string& file);
};

/// Feeds SDL's keyboard and mouse events into the input service through a key map.
class KeyInput {
public:
    explicit KeyInput(const KeyMap& map) : map_(map) {}
    /// A key went down or up (repeats are ignored by the caller).
    void key(SDL_Keycode key, bool down, Input& input);
    /// A mouse button went down or up (while the mouse steers the view).
    void mouseButton(uint8_t button, bool down, Input& input);
    /// The wheel turned (positive: away from the player).
    void wheel(int y, Input& input);
    /// The mouse moved by this many pixels (while the mouse steers the view).
    void look(float dx, float dy) { lookX_ += dx, lookY_ += dy; }
    /// Once per frame before it runs: writes the axes the keys changed and this frame's look.
    void beforeFrame(Input& input);
    /// Lets go of every key and button it holds (the window lost focus).
    void releaseAll(Input& input);

private:
    const KeyMap& map_;
    std::map<SDL_Keycode, bool> held_;
    std::map<std::string, float> written_;  // axis -> the value last written
    std::map<std::string, int> buttonHolds_;  // button -> keys holding it
    float lookX_ = 0.f, lookY_ = 0.f;
    bool looked_ = false;
};

}  // namespace vm::viewer
