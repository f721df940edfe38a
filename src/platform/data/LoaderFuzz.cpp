/*
 * Turns a byte string into a content set or a session script, loads it, plays it in a fresh engine
 * and reports whether it was accepted. fuzzLoaderInput chooses the kind from the first byte,
 * readContent puts the text in place of one of the fixed files, and exercise runs the result. The
 * fixed texts name each other's scenes, sprites and templates, so a change to one may need a
 * change in the others. Only DataError is caught; other exceptions reach the caller.
 */
#include "platform/data/LoaderFuzz.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/data/SessionScript.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"

namespace vm::data {

namespace {

// Both names need a scene text below, because readContent reads both scenes whatever the kind.
constexpr std::string_view kBuild = R"({"scenes": ["Fuzz", "Other"]})";
// The sprites "Icon" and "Frame" are named by the Image components of the resources and of the
// scene.
constexpr std::string_view kAssets = R"({"clips": [{"name": "Shot", "length": 0.4}], "sprites": ["Icon", "Frame"]})";
constexpr std::string_view kResources = R"({"templates": [
  {"name": "Crate", "tag": "Usable", "layer": 3,
   "components": [{"type": "Image", "fields": {"sprite": "Icon", "color": [1, 0.5, 0, 1]}}],
   "children": [{"name": "Lid", "components": [{"type": "Button", "fields": {"onClick": [
     {"target": {"object": "Crate", "component": "Image"}, "method": "SetFillAmount", "argument": 0.5}]}}]}]},
  {"name": "Ball", "components": [{"type": "SphereCollider", "fields": {"radius": 0.5}},
                                  {"type": "AudioSource", "fields": {"volume": 1, "spatialBlend": 0, "minDistance": 1}}]}
]})";
// Covers the different forms a scene can use: a template of its own, an inactive object, a
// disabled component, click targets with and without a component, and instances with overrides on
// the root ("Image") and on a child ("Lid/Button").
constexpr std::string_view kScene = R"({"scene": "Fuzz",
  "templates": [{"name": "Local", "components": [{"type": "Text", "fields": {"text": "hi"}}]}],
  "objects": [
    {"name": "Canvas", "layer": 5, "placement": {"position": [0, 1, 0], "euler": [0, 90, 0]}, "children": [
      {"name": "Play", "components": [
        {"type": "Image", "fields": {"sprite": "Frame", "fillAmount": 1}},
        {"type": "Button", "fields": {"onClick": [
          {"target": {"object": "Canvas/Play", "component": "Button"}, "method": "SetInteractable", "argument": false},
          {"target": {"object": "Canvas/Hidden"}, "method": "SetActive", "argument": true}]}}]},
      {"name": "Hidden", "active": false, "components": [{"type": "VirtualButton", "fields": {"buttonName": "Fire"}}]},
      {"name": "Stick", "components": [{"type": "Joystick", "enabled": false}]}]},
    {"name": "Holder", "children": [
      {"instance": "Crate", "override": {"Image": {"fillAmount": 0.25}, "Lid/Button": {"interactable": false}}},
      {"name": "Roller", "instance": "Ball", "override": {"SphereCollider": {"radius": 2}}}]}
  ]})";
constexpr std::string_view kOtherScene = R"({"scene": "Other", "objects": [{"name": "Empty"}]})";
// The expectations depend on the scene's click entries: pressing Canvas/Play turns off that
// button's interactable flag and activates Canvas/Hidden. The last step looks for Canvas to be
// gone once "Other" is loaded.
constexpr std::string_view kScript = R"({"scene": "Fuzz", "seconds": 1, "steps": [
  {"at": 0.1, "press": "Canvas/Play"}, {"expect": {"active": "Canvas/Hidden"}},
  {"hold": "Fire", "for": 0.1}, {"axes": {"Horizontal": 1}, "for": 0.2}, {"aim": [0, 0, 5], "fire": true},
  {"tap": "Canvas/Hidden"}, {"background": 0.1}, {"timeScale": 0.5}, {"log": "x"},
  {"expect": {"logged": "x", "scene": "Fuzz", "field": {"object": "Canvas/Play", "component": "Button", "field": "interactable", "equals": false}}},
  {"loadScene": "Other"}, {"wait": 0.1}, {"expect": {"missing": "Canvas"}}]})";

// The order matters for unknown first bytes, which choose by remainder: 'z' is 122, and 122 % 6 is
// 2, so it stands for 'a'.
constexpr char kKinds[] = {'s', 'r', 'a', 'b', 'x', 'l'};

/// A large scene ('l'): after the first byte, one object description, repeated 1,000 or 20,000 times,
/// or up to the object limit, or one past it (the first byte modulo 4 says which), so that the
/// limits and the time a large file takes are reached too.
std::string largeScene(std::string_view text) {
    if (text.empty()) return {};
    constexpr size_t kCopies[] = {1000, 20000, kMaxSceneObjects, kMaxSceneObjects + 1};
    // '0' is 48, which leaves 0 and gives 1,000 copies; '3' is 51, which leaves 3 and gives one
    // object more than the limit.
    const size_t copies = kCopies[uint8_t(text[0]) % 4];
    // The description is pasted in unparsed, so malformed text reaches the reader as a malformed
    // scene.
    const std::string_view object = text.substr(1);
    std::string s = R"({"scene": "Fuzz", "objects": [)";
    // Each copy needs its own length plus a comma; the 64 spare bytes cover the text around the
    // list.
    s.reserve(copies * (object.size() + 1) + 64);
    for (size_t i = 0; i < copies; ++i) {
        if (i) s += ',';
        s += object;
    }
    s += "]}";
    return s;
}

// A kind other than 'b', 'a', 'r' or 's' replaces nothing, which is how the script case gets the
// plain fixed set.
std::shared_ptr<const Content> readContent(char kind, std::string_view text) {
    ContentReader reader;
    reader.readBuild(kind == 'b' ? text : kBuild, "build.json");
    reader.readAssets(kind == 'a' ? text : kAssets, "assets.json");
    reader.readResources(kind == 'r' ? text : kResources, "resources/fuzz.json");
    reader.readScene(kind == 's' ? text : kScene, "scenes/Fuzz.json");
    reader.readScene(kOtherScene, "scenes/Other.json");
    return reader.finish();
}

/// Plays accepted content: every scene of the build order, every template copied, every button pressed.
void exercise(const std::shared_ptr<const Content>& content, const SessionScript* script) {
    Engine engine;
    engine.addService(std::make_unique<Input>());
    installContent(engine, content);
    if (script) {
        // Scripts are only played with the fixed build order, so front() has a scene to return
        // when the script names none.
        engine.loadSceneNow(script->scene.empty() ? content->buildOrder.front() : script->scene);
        ScriptRunner runner(engine, *script);
        // The limit of 90 frames stops a script with long waits from holding up the run. Steps
        // still pending then are dropped, and the input counts as accepted all the same.
        for (int frame = 0; frame < 90 && runner.pending() > 0; ++frame) {
            runner.runDue();
            engine.tick();
        }
        return;
    }
    for (const std::string& scene : content->buildOrder) {
        engine.loadSceneNow(scene);
        engine.tick();
        // Copies at the top, under every root, and (refused) under the copy itself.
        std::vector<SceneObject*> roots;
        // Roots are collected before any copy is made, so the copies don't become parents in turn.
        // The cap of eight bounds the work for each template in a large scene.
        for (SceneObject* o : engine.objects())
            if (!o->node().parent() && roots.size() < 8) roots.push_back(o);
        for (const Unit& r : content->resources)
            if (SceneObject* t = engine.resource(r.name)) {
                SceneObject& copy = engine.instantiate(*t);
                for (SceneObject* root : roots) engine.instantiate(*t, &root->node());
                engine.instantiate(copy, &copy.node());
            }
        // Buttons are clicked directly, without pointer input, and the tick that follows runs a
        // frame with whatever the clicks changed.
        for (Button* b : engine.findAll<Button>()) b->click();
        engine.tick();
    }
}

}  // namespace

FuzzOutcome fuzzLoaderInput(const uint8_t* data, size_t size) {
    // Empty input has no kind byte, so it has to be turned away before data[0] is read. A lone
    // kind byte goes on with an empty text.
    if (size == 0) return FuzzOutcome::Rejected;
    char kind = char(data[0]);
    bool known = false;
    for (char k : kKinds) known = known || k == kind;
    if (!known) kind = kKinds[data[0] % std::size(kKinds)];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (kind == 'x') {
            auto content = readContent('x', {});
            ScriptContext context;
            // The lambda holds content by reference, so content must stay alive while the script
            // is read.
            context.hasScene = [&](std::string_view n) { return content->hasScene(n); };
            context.checkSdk = [](std::string_view, const nlohmann::json&, std::string& why) {
                why = "no SDK simulators in the fuzz target";
                return false;
            };
            SessionScript script = readScript(text, "fuzz.json", context);
            exercise(content, &script);
        } else if (kind == 'l') {
            exercise(readContent('s', largeScene(text)), nullptr);
        } else {
            exercise(readContent(kind, text), nullptr);
        }
        return FuzzOutcome::Accepted;
    } catch (const DataError&) {
        // This also covers a DataError thrown while the content is being played, not just while it
        // is read.
        return FuzzOutcome::Rejected;
    }
}

std::vector<std::string> fuzzSeedInputs() {
    // kOtherScene has no seed because no kind replaces it. The "l0" seed asks for the smallest
    // large scene.
    return {std::string("s") + std::string(kScene), std::string("r") + std::string(kResources),
            std::string("a") + std::string(kAssets), std::string("b") + std::string(kBuild),
            std::string("x") + std::string(kScript), std::string("l0") + R"({"name": "o"})"};
}

}  // namespace vm::data
