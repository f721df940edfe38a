/*
 * Reads the key map from JSON and turns keyboard, mouse and wheel events into the game's named
 * buttons and axes. Parsing is strict: the first unknown key, wrong type or bad name throws a
 * DataError that says where it is, and no partly filled map is returned. KeyInput then takes
 * events as they come, counting how many inputs hold each button, while axes are written once per
 * frame by beforeFrame. The hold counts are shared by keys and mouse buttons, so both must go
 * through them for presses and releases to pair up.
 */
#include "viewer/KeyMap.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/input/Input.h"

namespace vm::viewer {

namespace {

using nlohmann::json;
using data::DataError;

// The action names a file may use. The error text in parse spells out the same list, so the two
// change together.
const std::map<std::string, ViewerAction, std::less<>> kActions = {
    {"inspector", ViewerAction::Inspector}, {"camera", ViewerAction::Camera},   {"triggers", ViewerAction::Triggers},
    {"navmesh", ViewerAction::NavMesh},     {"pause", ViewerAction::Pause},     {"step", ViewerAction::Step},
    {"look", ViewerAction::Look},
    {"release mouse", ViewerAction::ReleaseMouse}, {"quit", ViewerAction::Quit}};

const std::map<std::string, uint8_t, std::less<>> kMouseButtons = {
    {"Left", SDL_BUTTON_LEFT}, {"Middle", SDL_BUTTON_MIDDLE}, {"Right", SDL_BUTTON_RIGHT},
    {"X1", SDL_BUTTON_X1},     {"X2", SDL_BUTTON_X2}};

// Refuses misspelt keys instead of ignoring them. It also proves that j is an object, which the
// find and contains calls after it rely on.
void onlyKeys(const json& j, std::initializer_list<const char*> keys, const std::string& file, const std::string& where) {
    if (!j.is_object()) throw DataError(file, where, "", "expected an object, got " + data::jsonTypeName(j));
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }) == keys.end())
            throw DataError(file, where, it.key(), "unknown key");
}

std::string str(const json& j, const char* key, const std::string& file, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) throw DataError(file, where, key, "missing");
    if (!it->is_string() || it->get<std::string>().empty())
        throw DataError(file, where, key, "expected a non-empty string, got " + data::jsonTypeName(*it));
    return it->get<std::string>();
}

// Gives the keycode for SDL's own name of a key, such as "Space" for SDLK_SPACE; a name SDL does
// not know is an error at this entry.
SDL_Keycode keyOf(const json& j, const char* key, const std::string& file, const std::string& where) {
    const std::string name = str(j, key, file, where);
    const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
    if (k == SDLK_UNKNOWN) throw DataError(file, where, key, fmt::format("no key named '{}'", name));
    return k;
}

}  // namespace

// The normalised path with forward slashes is used for messages only; the file is opened by the
// path as given.
KeyMap KeyMap::load(const std::filesystem::path& path) {
    const std::string shown = path.lexically_normal().generic_string();
    return parse(data::readTextFile(path, shown), shown);
}

// Every section is optional, and a missing one leaves the members as KeyMap sets them by default.
KeyMap KeyMap::parse(const std::string& text, const std::string& file) {
    const json j = data::parseJson(text, file);
    onlyKeys(j, {"keys", "mouse", "wheel", "look", "viewer"}, file, "");
    KeyMap m;
    if (auto it = j.find("keys"); it != j.end()) {
        if (!it->is_array()) throw DataError(file, "", "keys", "expected an array");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& e = (*it)[i];
            const std::string where = fmt::format("keys[{}]", i);
            onlyKeys(e, {"key", "axis", "value", "button"}, file, where);
            const SDL_Keycode key = keyOf(e, "key", file, where);
            // The two sides are equal when both or neither are present, so this one test refuses
            // both mistakes.
            if (e.contains("axis") == e.contains("button"))
                throw DataError(file, where, "", "give either \"axis\" (with \"value\") or \"button\"");
            if (e.contains("axis")) {
                auto v = e.find("value");
                if (v == e.end() || !v->is_number()) throw DataError(file, where, "value", "expected a number (-1..1)");
                const float value = v->get<float>();
                if (value < -1.f || value > 1.f) throw DataError(file, where, "value", "expected a number from -1 to 1");
                // Entries are not checked for duplicates: several keys may drive one axis, such as
                // one key with 1 and another with -1, and one key may appear in several entries.
                m.axes.push_back({key, str(e, "axis", file, where), value});
            } else {
                if (e.contains("value")) throw DataError(file, where, "value", "only an axis has a value");
                m.buttons.push_back({key, str(e, "button", file, where)});
            }
        }
    }
    if (auto it = j.find("mouse"); it != j.end()) {
        if (!it->is_array()) throw DataError(file, "", "mouse", "expected an array");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& e = (*it)[i];
            const std::string where = fmt::format("mouse[{}]", i);
            onlyKeys(e, {"mouse", "button"}, file, where);
            const std::string name = str(e, "mouse", file, where);
            auto b = kMouseButtons.find(name);
            if (b == kMouseButtons.end()) throw DataError(file, where, "mouse", fmt::format("no mouse button '{}' (Left, Middle, Right, X1, X2)", name));
            m.mouse.push_back({b->second, str(e, "button", file, where)});
        }
    }
    if (auto it = j.find("wheel"); it != j.end()) {
        onlyKeys(*it, {"up", "down"}, file, "wheel");
        if (it->contains("up")) m.wheelUp = str(*it, "up", file, "wheel");
        if (it->contains("down")) m.wheelDown = str(*it, "down", file, "wheel");
    }
    if (auto it = j.find("look"); it != j.end()) {
        onlyKeys(*it, {"horizontal", "vertical", "perPixel", "invertY"}, file, "look");
        if (it->contains("horizontal")) m.lookHorizontal = str(*it, "horizontal", file, "look");
        if (it->contains("vertical")) m.lookVertical = str(*it, "vertical", file, "look");
        if (auto p = it->find("perPixel"); p != it->end()) {
            if (!p->is_number() || p->get<double>() <= 0) throw DataError(file, "look", "perPixel", "expected a number above 0");
            m.lookPerPixel = p->get<float>();
        }
        if (auto p = it->find("invertY"); p != it->end()) {
            if (!p->is_boolean()) throw DataError(file, "look", "invertY", "expected true or false");
            m.invertY = p->get<bool>();
        }
    }
    if (auto it = j.find("viewer"); it != j.end()) {
        if (!it->is_object()) throw DataError(file, "", "viewer", "expected an object of key names and actions");
        for (auto e = it->begin(); e != it->end(); ++e) {
            const SDL_Keycode k = SDL_GetKeyFromName(e.key().c_str());
            if (k == SDLK_UNKNOWN) throw DataError(file, "viewer", e.key(), fmt::format("no key named '{}'", e.key()));
            // Anything but a string becomes an empty name, which is not among the actions, so it
            // ends in the same error as a wrong name.
            std::string action = e->is_string() ? e->get<std::string>() : "";
            auto a = kActions.find(action);
            if (a == kActions.end())
                throw DataError(file, "viewer", e.key(), "expected one of: inspector, camera, triggers, navmesh, pause, step, look, release mouse, quit");
            m.viewer[k] = a->second;
        }
    }
    return m;
}

// Records the key's state even if no button uses it, because beforeFrame reads the same record for
// the axes. Repeated down events for a held key change nothing and return early, so they cannot
// raise the hold count.
void KeyInput::key(SDL_Keycode key, bool down, Input& input) {
    bool& held = held_[key];
    if (held == down) return;
    held = down;
    for (const auto& b : map_.buttons) {
        if (b.key != key) continue;
        // With two keys on one button, the first press takes the count from 0 to 1 and presses it,
        // and the second makes it 2. Letting one go leaves 1, and only the last release, down to
        // 0, lets the button go.
        int& holds = buttonHolds_[b.button];
        if (down && holds++ == 0) input.pressButton(b.button);
        if (!down && holds > 0 && --holds == 0) input.releaseButton(b.button);
    }
}

// Uses the same counts as the keys but keeps no held state, so each down event counts as one more
// hold. An up event with the count already at 0 is ignored.
void KeyInput::mouseButton(uint8_t button, bool down, Input& input) {
    for (const auto& b : map_.mouse) {
        if (b.mouse != button) continue;
        int& holds = buttonHolds_[b.button];
        if (down && holds++ == 0) input.pressButton(b.button);
        if (!down && holds > 0 && --holds == 0) input.releaseButton(b.button);
    }
}

void KeyInput::wheel(int y, Input& input) {
    const std::string& b = y > 0 ? map_.wheelUp : map_.wheelDown;
    // Only the sign of y matters: a turn of 3 notches in one event is still one tap.
    if (y == 0 || b.empty()) return;
    input.pressButton(b);  // a tap: down and up in the next frame
    input.releaseButton(b);
}

void KeyInput::beforeFrame(Input& input) {
    std::map<std::string, float> sums;
    for (const auto& a : map_.axes) {
        // The entry is made before the key is tested, so an axis with no key held still gets a sum
        // of 0 and returns to rest.
        float& s = sums[a.axis];
        if (held_[a.key]) s += a.value;
    }
    for (auto& [axis, sum] : sums) {
        // Opposite keys cancel out, 1 + -1 = 0, and two keys of 1 give 1 instead of 2.
        const float v = std::clamp(sum, -1.f, 1.f);
        auto it = written_.find(axis);
        const float before = it == written_.end() ? 0.f : it->second;
        // The axis is set only when its value differs from the last one written, with 0 assumed at
        // first, so an axis whose keys are never touched is not written here.
        if (v != before) input.setAxis(axis, v);
        written_[axis] = v;
    }
    // The look axes carry this frame's mouse move; back to 0 once the mouse rests.
    if (lookX_ != 0.f || lookY_ != 0.f || looked_) {
        // Unlike the key axes this is not clamped: a move of 30 at 0.05 per pixel gives 1.5.
        input.setAxis(map_.lookHorizontal, lookX_ * map_.lookPerPixel);
        input.setAxis(map_.lookVertical, (map_.invertY ? lookY_ : -lookY_) * map_.lookPerPixel);
        // Remembers that a move was written, so the next frame without one enters this block once
        // more, writes zeros and then stops.
        looked_ = lookX_ != 0.f || lookY_ != 0.f;
    }
    lookX_ = lookY_ = 0.f;
}

// Lets go of everything held. Keys are released first through their counts; the second loop then
// clears what is left, such as holds by mouse buttons. A button held by a key and a mouse button
// goes from 2 to 1 in the first and is released once in the second. Key axes return to 0 at the
// next beforeFrame.
void KeyInput::releaseAll(Input& input) {
    for (auto& [key, held] : held_)
        if (held) {
            // With the record cleared, a key-up event that arrives later finds no change in key()
            // and does not lower a count again.
            held = false;
            for (const auto& b : map_.buttons)
                if (b.key == key) {
                    int& holds = buttonHolds_[b.button];
                    if (holds > 0 && --holds == 0) input.releaseButton(b.button);
                }
        }
    for (auto& [button, holds] : buttonHolds_)
        if (holds > 0) {
            holds = 0;
            input.releaseButton(button);
        }
}

}  // namespace vm::viewer
