#pragma once
// The inspector over the viewer's window (Dear ImGui): the object tree with active flags; the
// selected object's registered fields, live, with numbers, flags and texts editable; the NPCs with
// their state, target and hit points (a click selects one and the camera follows it); time scale,
// pause and one-frame steps; a graph of the frame's time by phase; and the tail of the log.
#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace vm::viewer {

class Viewer;

class Inspector {
public:
    explicit Inspector(Viewer& viewer) : viewer_(viewer) {}
    void setShown(bool shown) { shown_ = shown; }
    bool shown() const { return shown_; }
    /// Draws the inspector's windows for this frame (inside the viewer's UI frame).
    void draw(Engine& engine);

    void select(SceneObject* object) { selected_ = object; }
    SceneObject* selected() const { return selected_.get(); }

private:
    void drawControls(Engine& engine);
    void drawTree(Engine& engine);
    void drawNode(SceneObject& object);
    void drawFields(Engine& engine);
    void drawNpcs(Engine& engine);
    void drawPhases();
    void drawLog();

    Viewer& viewer_;
    bool shown_ = true;
    Ref<SceneObject> selected_;
};

}  // namespace vm::viewer
