// Anchored screen rectangles: pinned and stretched widgets inside their parents, nesting through
// ancestors with and without a rectangle, and widgets that have none.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/ui/ScreenRect.h"

namespace vm {
namespace {

// A rectangle's pivot point lies at its anchor plus `position`; `size` is added to the span
// between the anchors, so with equal anchors it is the whole size. Y grows upwards.
TEST(ScreenRectTest, PlacesPinnedAndStretchedRectanglesInTheParent) {
    const ScreenBox parent{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        Vec2 anchorMin, anchorMax, pivot, position, size;
        ScreenBox want;
    };
    // Lower right: the anchor (1920, 0) moved by (-60, 60) puts the pivot at (1860, 60), and 220
    // to the left and up gives 1640..1860 x 60..280. Margin: the span 1920 less 40 is 1880,
    // centred, so 20 remains on both sides.
    const Case cases[] = {
        {"centred, fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {860, 490, 1060, 590}},
        {"lower right corner, pivot in its own corner, moved in", {1, 0}, {1, 0}, {1, 0}, {-60, 60}, {220, 220}, {1640, 60, 1860, 280}},
        {"upper left corner", {0, 1}, {0, 1}, {0, 1}, {40, -40}, {100, 50}, {40, 990, 140, 1040}},
        {"fills the parent", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1920, 1080}},
        {"fills it less a 20 point margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -40}, {20, 20, 1900, 1060}},
        {"a bar across the bottom", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {0, 80}, {0, 10, 1920, 90}},
    };
    for (const Case& c : cases) {
        ScreenRect r;
        r.anchorMin = c.anchorMin, r.anchorMax = c.anchorMax, r.pivot = c.pivot, r.position = c.position, r.size = c.size;
        EXPECT_EQ(r.place(parent), c.want) << c.what;
    }
}

TEST(ScreenRectTest, NestsThroughAncestorsAndLeavesWidgetsWithoutOneOffTheScreen) {
    Engine engine;
    SceneObject& canvas = engine.create("Canvas");
    SceneObject& panel = engine.create("Panel", &canvas.node());
    ScreenRect* p = panel.add<ScreenRect>();
    p->anchorMin = {0.5f, 0.5f}, p->anchorMax = {0.5f, 0.5f}, p->size = {800, 600};  // 560..1360 x 240..840
    SceneObject& group = engine.create("Group", &panel.node());  // no rectangle: its children use the panel's
    SceneObject& close = engine.create("Close", &group.node());
    ScreenRect* c = close.add<ScreenRect>();
    // The panel's upper right corner (1360, 840) moved by (-10, -10) is (1350, 830); 60 back from
    // there gives 1290 and 770.
    c->anchorMin = c->anchorMax = {1, 1}, c->pivot = {1, 1}, c->position = {-10, -10}, c->size = {60, 60};
    SceneObject& loose = engine.create("Loose", &panel.node());

    EXPECT_FALSE(screenBoxOf(canvas));
    EXPECT_FALSE(screenBoxOf(group));
    // A parent with a rectangle is not enough: without its own, a widget has no box.
    EXPECT_FALSE(screenBoxOf(loose));
    ASSERT_TRUE(screenBoxOf(panel));
    // Called without a screen box, the function works on 1920 x 1080: 960 - 400 = 560 and 540 -
    // 300 = 240.
    EXPECT_EQ(*screenBoxOf(panel), (ScreenBox{560, 240, 1360, 840}));
    ASSERT_TRUE(screenBoxOf(close));
    EXPECT_EQ(*screenBoxOf(close), (ScreenBox{1290, 770, 1350, 830}));
    // On a wider screen the pinned panel stays centred.
    EXPECT_EQ(*screenBoxOf(panel, ScreenBox{0, 0, 2400, 1080}), (ScreenBox{800, 240, 1600, 840}));
}

}  // namespace
}  // namespace vm
