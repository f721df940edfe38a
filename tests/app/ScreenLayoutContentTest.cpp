// The shipped screens are laid out: every scene's widgets on its canvas (panels, dialogues, buttons,
// images, texts, sliders, sticks), active or not, carry an anchored screen rectangle, and every
// rectangle lies on the phone's screen. Widgets elsewhere are signs in the world (a banner over
// the boss, the video icon over a pickup) and are not the screen's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestSupport.h"
#include "app/Play.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/data/Content.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScreenRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"

namespace vm {
namespace {

using apptest::Scratch;

std::string pathOf(const SceneObject& o) {
    std::string path = o.name();
    for (const Placement* p = o.node().parent(); p; p = p->parent()) path = p->object().name() + "/" + path;
    return path;
}

const SceneObject& rootOf(const SceneObject& o) {
    const Placement* p = &o.node();
    while (p->parent()) p = p->parent();
    return p->object();
}

bool isWidget(const SceneObject& o) {
    return o.get<Image>() || o.get<Button>() || o.get<Text>() || o.get<Slider>() || o.get<Joystick>() || o.get<VirtualButton>();
}

/// Looks at the scene's screen once it is loaded and its first frame has run.
struct ScreenAudit : app::FrameObserver {
    std::vector<std::string> missing, offScreen;
    int widgets = 0;
    bool seen = false;

    bool open(std::string&) override { return true; }
    void started(Engine&, data::ScriptRunner&, bool) override {}
    bool beforeFrame(Engine&) override { return !seen; }
    void afterFrame(Engine& engine) override {
        if (seen) return;
        seen = true;
        const ScreenBox screen{0, 0, ScreenRect::kReferenceWidth, ScreenRect::kReferenceHeight};
        for (const SceneObject* o : engine.objects()) {
            const SceneObject& root = rootOf(*o);
            if (&root == o || root.name() != "Canvas") continue;
            // A panel or dialogue is an object of the canvas that holds others.
            const bool panel = !o->node().children().empty();
            if (!isWidget(*o) && !panel) continue;
            ++widgets;
            const auto box = screenBoxOf(*o, screen);
            if (!box) {
                missing.push_back(pathOf(*o));
                continue;
            }
            if (box->width() <= 0 || box->height() <= 0 || box->left < -0.5f || box->bottom < -0.5f ||
                box->right > screen.right + 0.5f || box->top > screen.top + 0.5f)
                offScreen.push_back(pathOf(*o));
        }
    }
    std::vector<std::string> finished(Engine&) override { return {}; }
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += "\n  " + x;
    return s;
}

TEST(ScreenLayoutContent, EveryWidgetOfEveryShippedScreenHasARectangleOnTheScreen) {
    const auto content = data::loadContent(apptest::kContent);
    ASSERT_GE(content->scenes.size(), 6u);
    for (const data::SceneFile& scene : content->scenes) {
        const std::string name = scene.scene.name;
        SCOPED_TRACE(name);
        Scratch s("screen-layout-" + name);
        ScreenAudit audit;
        app::PlayOptions run;
        run.scene = name;
        run.content = apptest::kContent;
        run.out = (s.dir / "out").string();
        run.prefs = (s.dir / "prefs.sqlite").string();
        run.fresh = true;
        run.defaultScript = false;
        run.seconds = 1.0;
        ASSERT_EQ(app::play(run, &audit), 0);
        ASSERT_TRUE(audit.seen);
        if (name != "Arena") {
            EXPECT_GT(audit.widgets, 0) << "a screen with nothing on it";
        }
        EXPECT_TRUE(audit.missing.empty()) << "widgets without a screen rectangle:" << joined(audit.missing);
        EXPECT_TRUE(audit.offScreen.empty()) << "rectangles off the screen or empty:" << joined(audit.offScreen);
    }
}

}  // namespace
}  // namespace vm
