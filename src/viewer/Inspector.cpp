/*
 * Draws the inspector's windows anew each frame from the live engine and viewer, keeping only the
 * shown flag and the selected object itself. The windows read current values into local copies,
 * let ImGui edit them, and call a setter when a widget reports a change. The tree and the NPC list
 * both write selected_, which the field window reads. Everything must run between the start and
 * end of an ImGui frame, and each Push, Begin or open tree node needs its matching close on the
 * same path.
 */
#include "viewer/Inspector.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "npc/AI.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"
#include "viewer/Viewer.h"

namespace vm::viewer {

namespace {

/// The NPC's state in a word, from what it is doing now.
std::string npcState(const AI& ai) {
    // The order of the tests decides the word: death hides everything else, and a target outranks
    // someone followed. An enabled NPC with both, whose target is out of sight, is therefore
    // "hunting".
    const DamageReceiver* d = ai.object().get<DamageReceiver>();
    if (d && d->dead) return "dead";
    if (!ai.enabled()) return "off";
    if (ai.target && ai.targetVisible) return "attacking";
    if (ai.target) return "hunting";
    if (ai.followed) return "following";
    return "idle";
}

// Gives read-only text for the kinds drawFields has no editor for. An empty reference or null
// pointer reads "none", an array shows just its size, and a kind not listed here gives an empty
// string, leaving the field's name alone on its row.
std::string shortValue(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Object: {
            const Ref<SceneObject>* r = v.as<Ref<SceneObject>>();
            return r && r->get() ? (*r)->name() : "none";
        }
        case ValueKind::Component: {
            const Ref<Behaviour>* r = v.as<Ref<Behaviour>>();
            return r && r->get() ? fmt::format("{} on {}", (*r)->typeInfo().name, (*r)->object().name()) : "none";
        }
        case ValueKind::Clip: {
            const AudioClip* const* c = v.as<const AudioClip*>();
            return c && *c ? (*c)->name : "none";
        }
        case ValueKind::Sprite: {
            const Sprite* const* s = v.as<const Sprite*>();
            return s && *s ? (*s)->name : "none";
        }
        case ValueKind::Array: {
            const ValueArray* a = v.as<ValueArray>();
            return fmt::format("{} entries", a ? a->size() : 0);
        }
        default: return "";
    }
}

}  // namespace

// The tree comes before the fields, so an object clicked there shows its fields in the same frame.
// A click in the NPC list, drawn later, reaches the field window one frame on.
void Inspector::draw(Engine& engine) {
    if (!shown_) return;
    drawControls(engine);
    drawTree(engine);
    drawFields(engine);
    drawNpcs(engine);
    drawLog();
}

void Inspector::drawControls(Engine& engine) {
    // FirstUseEver applies the position and size only while ImGui has no stored settings for the
    // window, so moving or resizing it by hand sticks.
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(330, 260), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Run")) {
        ImGui::Text("%s  game %.2f s  frame %llu", engine.activeScene().name().c_str(), engine.gameTime(),
                    static_cast<unsigned long long>(engine.frameCount()));
        // The slider edits a copy, and the engine's setter runs only on a change.
        float scale = engine.timeScale();
        if (ImGui::SliderFloat("time scale", &scale, 0.f, 4.f, "%.2f")) engine.setTimeScale(scale);
        bool paused = viewer_.paused();
        if (ImGui::Checkbox("pause", &paused)) viewer_.setPaused(paused);
        ImGui::SameLine();
        if (ImGui::Button("step one frame")) {
            // The pause is asked for before the step, so the button can also be pressed while the
            // game is running.
            viewer_.setPaused(true);
            viewer_.step();
        }
        // The index is cast to and from CameraMode, so these names must stay in the order of its
        // values, and the count given to Combo must match them.
        const char* modes[] = {"first person", "free", "top down"};
        int mode = int(viewer_.cameraMode());
        if (ImGui::Combo("camera", &mode, modes, 3)) viewer_.setCameraMode(CameraMode(mode));
        // The overlay checkboxes write straight into the viewer's flags through the pointer, so no
        // setter call is needed.
        ImGui::Checkbox("triggers", &viewer_.overlays().triggers);
        ImGui::SameLine();
        ImGui::Checkbox("navigation mesh", &viewer_.overlays().navMesh);
        drawPhases();
    }
    // ImGui wants End even when Begin returned false for a collapsed window, so it stands outside
    // the if; the other windows do the same.
    ImGui::End();
}

void Inspector::drawPhases() {
    // The frame's time by phase over the last frames, stacked, in milliseconds.
    const auto& frames = viewer_.recentFrames();
    if (frames.empty()) return;
    // One band of the graph: its label, its colour and a captureless function that picks its time,
    // in seconds, out of a sample.
    struct Phase {
        const char* name;
        ImU32 colour;
        double (*of)(const Viewer::FrameSample&);
    };
    // The order here is the stacking order from the bottom up and also the order of the legend,
    // whose row breaks are tied to positions 2 and 5.
    static const Phase phases[] = {
        {"behaviours", IM_COL32(90, 160, 255, 255), [](const Viewer::FrameSample& f) { return f.engine.behaviours; }},
        {"routines", IM_COL32(255, 200, 60, 255), [](const Viewer::FrameSample& f) { return f.engine.routines; }},
        {"physics", IM_COL32(240, 90, 80, 255), [](const Viewer::FrameSample& f) { return f.engine.physics; }},
        {"navigation", IM_COL32(80, 200, 120, 255), [](const Viewer::FrameSample& f) { return f.engine.navigation; }},
        {"drawing", IM_COL32(200, 120, 255, 255), [](const Viewer::FrameSample& f) { return f.drawing; }},
        {"other", IM_COL32(150, 150, 150, 255), [](const Viewer::FrameSample& f) { return f.engine.other; }},
    };
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The full height stands for one and a half frames at 60 Hz, 25 ms, so a phase of 10 ms is 28
    // of the 70 pixels high.
    const float w = ImGui::GetContentRegionAvail().x, h = 70.f, budget = 1.f / 60.f * 1.5f;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(origin, ImVec2(origin.x + w, origin.y + h), IM_COL32(20, 20, 24, 255));
    // Screen y grows downwards, so the line lies 70 / 1.5, about 46.7 pixels, above the bottom
    // edge.
    const float line = origin.y + h - h * (1.f / 60.f) / budget;  // the 16.7 ms of one frame at 60 Hz
    list.AddLine(ImVec2(origin.x, line), ImVec2(origin.x + w, line), IM_COL32(255, 255, 255, 90));
    // The frames share the whole width, so bars get thinner as samples gather: 120 frames in 300
    // pixels are 2.5 pixels each.
    const float bar = w / float(std::max<size_t>(frames.size(), 1));
    for (size_t i = 0; i < frames.size(); ++i) {
        float y = origin.y + h;
        for (const Phase& p : phases) {
            const float dy = float(p.of(frames[i]) / budget) * h;
            const float top = std::max(origin.y, y - dy);  // a frame over the budget is cut at the top
            if (top < y) list.AddRectFilled(ImVec2(origin.x + float(i) * bar, top), ImVec2(origin.x + float(i + 1) * bar, y), p.colour);
            // The next phase starts where this one ended. Once the stack touches the top edge, top
            // equals y and the remaining phases draw nothing.
            y = top;
        }
    }
    // Shapes added to the draw list do not move ImGui's cursor; this reserves their space so that
    // the legend lands below the graph.
    ImGui::Dummy(ImVec2(w, h));
    const Viewer::FrameSample& last = frames.back();
    for (const Phase& p : phases) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(p.colour), "%s %.2f ms", p.name, p.of(last) * 1e3);
        // Leaves the line open except after the third and sixth phases, giving two rows of three.
        // Comparing addresses works because p refers to the array's own element.
        if (&p != &phases[2] && &p != &phases[5]) ImGui::SameLine();
    }
}

// Draws one object's row and, if it is open, its children by recursion. Every row uses the same
// "##active" and "node" labels, so the object's address on the ID stack is what keeps rows apart,
// even with equal names.
void Inspector::drawNode(SceneObject& o) {
    ImGui::PushID(&o);
    bool active = o.activeSelf();
    if (ImGui::Checkbox("##active", &active)) o.setActive(active);
    ImGui::SameLine();
    const auto& children = o.node().children();
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (children.empty()) flags |= ImGuiTreeNodeFlags_Leaf;
    if (selected_.get() == &o) flags |= ImGuiTreeNodeFlags_Selected;
    // Greys an object that is off itself or under an inactive parent, while the checkbox shows
    // only its own flag. The pop below repeats this test, so nothing between the two may change
    // the active state.
    if (!o.activeInHierarchy()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(140, 140, 140, 255));
    const bool open = ImGui::TreeNodeEx("node", flags, "%s", o.name().c_str());
    if (!o.activeInHierarchy()) ImGui::PopStyleColor();
    // Both calls refer to the last item, the tree node. A click on the arrow that opens or closes
    // it does not change the selection.
    if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) selected_ = &o;
    if (open) {
        for (Placement* c : children) drawNode(c->object());
        // TreeNodeEx pushes a level only when it returns true, so the pop belongs inside this
        // branch.
        ImGui::TreePop();
    }
    ImGui::PopID();
}

void Inspector::drawTree(Engine& engine) {
    ImGui::SetNextWindowPos(ImVec2(10, 250), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(330, 300), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Objects")) {
        // Starts from the objects without a parent; drawNode reaches the others through their
        // parents, so listing them here would show them twice.
        for (SceneObject* o : engine.objects())
            if (!o->node().parent()) drawNode(*o);
    }
    ImGui::End();
}

// Lists the selected object's behaviours and builds a widget for each registered field according
// to the kind of its value. Fields are read again every frame, so the window follows the running
// game and shows what a field holds after an edit.
void Inspector::drawFields(Engine&) {
    ImGui::SetNextWindowPos(ImVec2(350, 10), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(360, 330), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Selected")) {
        SceneObject* o = selected_.get();
        if (!o) {
            ImGui::TextDisabled("click an object in the tree or an NPC in the list");
        } else {
            const Vec3 p = o->node().position();
            ImGui::Text("%s  tag %s  layer %d", o->name().c_str(), o->tag().c_str(), o->layer());
            ImGui::Text("at (%.2f, %.2f, %.2f)", p.x, p.y, p.z);
            for (const auto& b : o->behaviours()) {
                if (!b) continue;
                // Two behaviours of the same type would otherwise share the IDs of their checkbox,
                // header and fields.
                ImGui::PushID(b.get());
                bool enabled = b->enabled();
                if (ImGui::Checkbox("##enabled", &enabled)) b->setEnabled(enabled);
                ImGui::SameLine();
                if (ImGui::CollapsingHeader(b->typeInfo().name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
                    for (const FieldInfo* f : b->typeInfo().allFields()) {
                        const Value v = f->get(*b);
                        std::string why;
                        ImGui::PushID(f->name.c_str());
                        // State a behaviour keeps for itself is shown, not edited.
                        if (f->readOnly) ImGui::BeginDisabled();
                        // Each case dereferences as<T>() without a test, so the type asked for
                        // must be the one that belongs to the kind. A new case follows the same
                        // pattern: copy the value, edit the copy, and call set only when the
                        // widget returns true.
                        switch (v.kind()) {
                            case ValueKind::Bool: {
                                bool x = *v.as<bool>();
                                if (ImGui::Checkbox(f->name.c_str(), &x)) f->set(*b, Value(x), why);
                                break;
                            }
                            case ValueKind::Int: {
                                int x = *v.as<int>();
                                if (ImGui::InputInt(f->name.c_str(), &x)) f->set(*b, Value(x), why);
                                break;
                            }
                            case ValueKind::Float: {
                                float x = *v.as<float>();
                                if (ImGui::DragFloat(f->name.c_str(), &x, 0.05f)) f->set(*b, Value(x), why);
                                break;
                            }
                            case ValueKind::String: {
                                char buf[256] = {};
                                const std::string& s = *v.as<std::string>();
                                // std::string::copy adds no terminator. Leaving the last byte of
                                // the zeroed buffer alone provides it, so at most 255 bytes are
                                // shown.
                                s.copy(buf, sizeof buf - 1);
                                // The field is written only on Enter, not at each letter.
                                // Refilling buf every frame does not disturb typing, since ImGui
                                // keeps its own copy of the text while the box is active.
                                if (ImGui::InputText(f->name.c_str(), buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue))
                                    f->set(*b, Value(std::string(buf)), why);
                                break;
                            }
                            case ValueKind::Vec2: {
                                Vec2 x = *v.as<Vec2>();
                                float a[2] = {x.x, x.y};
                                if (ImGui::DragFloat2(f->name.c_str(), a, 0.05f)) f->set(*b, Value(Vec2{a[0], a[1]}), why);
                                break;
                            }
                            case ValueKind::Vec3: {
                                Vec3 x = *v.as<Vec3>();
                                float a[3] = {x.x, x.y, x.z};
                                if (ImGui::DragFloat3(f->name.c_str(), a, 0.05f)) f->set(*b, Value(Vec3{a[0], a[1], a[2]}), why);
                                break;
                            }
                            case ValueKind::Color: {
                                Color x = *v.as<Color>();
                                float a[4] = {x.r, x.g, x.b, x.a};
                                if (ImGui::ColorEdit4(f->name.c_str(), a)) f->set(*b, Value(Color{a[0], a[1], a[2], a[3]}), why);
                                break;
                            }
                            default:
                                ImGui::Text("%s: %s", f->name.c_str(), shortValue(v).c_str());
                                break;
                        }
                        if (f->readOnly) ImGui::EndDisabled();
                        ImGui::PopID();
                    }
                }
                ImGui::PopID();
            }
        }
    }
    ImGui::End();
}

void Inspector::drawNpcs(Engine& engine) {
    ImGui::SetNextWindowPos(ImVec2(350, 350), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(360, 200), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("NPCs")) {
        (void)engine;
        // The list is built afresh each frame, so no AI pointer is kept here from one frame to the
        // next. The isA test is what makes the static_cast valid, as other kinds of agent may be
        // in the list.
        std::vector<AI*> npcs;
        for (NpcAgent* a : viewer_.world().agents())
            if (a->typeInfo().isA(AI::staticType())) npcs.push_back(static_cast<AI*>(a));
        ImGui::Text("%zu NPCs", npcs.size());
        if (ImGui::Button("stop following")) viewer_.follow(nullptr);
        // EndTable may be called only when BeginTable returned true, unlike End for a window. The
        // 5 must match the columns set up below and the cells filled in each row.
        if (ImGui::BeginTable("npcs", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerV)) {
            ImGui::TableSetupColumn("name");
            ImGui::TableSetupColumn("faction");
            ImGui::TableSetupColumn("state");
            ImGui::TableSetupColumn("target");
            ImGui::TableSetupColumn("hit points");
            ImGui::TableHeadersRow();
            // Only the rows in view are laid out: an arena lists hundreds.
            ImGuiListClipper rows;
            // The clipper works out the visible range from one common row height, so every row
            // must stay a single line high.
            rows.Begin(int(npcs.size()));
            while (rows.Step()) {
                for (int row = rows.DisplayStart; row < rows.DisplayEnd; ++row) {
                    AI* ai = npcs[size_t(row)];
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::PushID(ai);
                    // The selectable spans all columns, so a click anywhere in the row selects the
                    // NPC's object, which also highlights it in the tree, and makes the camera
                    // follow it.
                    if (ImGui::Selectable(ai->object().name().c_str(), selected_.get() == &ai->object(), ImGuiSelectableFlags_SpanAllColumns)) {
                        selected_ = &ai->object();
                        viewer_.follow(ai);
                    }
                    ImGui::PopID();
                    ImGui::TableNextColumn();
                    ImGui::Text("%d", ai->factionNum);
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(npcState(*ai).c_str());
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(ai->target ? ai->target->name().c_str() : "-");
                    ImGui::TableNextColumn();
                    const DamageReceiver* d = ai->object().get<DamageReceiver>();
                    // Rounded to a whole number, so 0.4 hit points read as 0 on an NPC that may
                    // not be dead. An object without a DamageReceiver also shows 0.
                    ImGui::Text("%.0f", d ? d->hitPoints : 0.f);
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::End();
}

void Inspector::drawLog() {
    ImGui::SetNextWindowPos(ImVec2(10, 560), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(700, 150), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Log")) {
        const auto& lines = viewer_.logTail();
        // As in the NPC table, only the visible lines are submitted, which relies on each entry
        // being one line high.
        ImGuiListClipper rows;
        rows.Begin(int(lines.size()));
        while (rows.Step())
            for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) ImGui::TextUnformatted(lines[size_t(i)].c_str());
        // Follows the log only if the view is already within a pixel of the end, so scrolling up
        // to read is not undone. The maximum still comes from the previous frame's content, so
        // lines that have just arrived do not make the view count as scrolled away.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.f) ImGui::SetScrollHereY(1.f);
    }
    ImGui::End();
}

}  // namespace vm::viewer
