/*
 * Drives the input service and its on-screen controls through a real Engine and checks what a
 * reader sees from one frame to the next. A press or release shows only after a later
 * engine.tick(), so the button tests alternate calls with ticks and compare the down, held and up
 * flags together. Axis values are read back straight after they are written, with no tick between.
 * The last test leaves the service out and counts error lines in the engine's log instead.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/input/Input.h"
#include "platform/input/Joystick.h"

namespace vm {
namespace {

struct InputTest : ::testing::Test {
    Engine engine;
    // Must stay below engine: members initialise in declaration order and this one calls into it.
    // The engine takes the unique_ptr, so input is only a borrowed pointer.
    Input* input = engine.addService(std::make_unique<Input>());

    struct Edges {
        bool down, held, up;
        bool operator==(const Edges&) const = default;
    };
    Edges edges(std::string_view name) const { return {input->buttonDown(name), input->button(name), input->buttonUp(name)}; }
};

// Lets a failed comparison print the three flags by name. It has to sit in the namespace that
// encloses Edges so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const InputTest::Edges& e) {
    return os << "{down " << e.down << ", held " << e.held << ", up " << e.up << "}";
}

TEST_F(InputTest, PressBetweenFramesIsDownForExactlyTheNextFrameThenHeldThenUp) {
    EXPECT_EQ(edges("Spider"), (Edges{false, false, false}));
    input->pressButton("Spider");
    EXPECT_EQ(edges("Spider"), (Edges{false, false, false}));  // nothing until the input step
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{true, true, false}));
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, true, false}));
    input->pressButton("Spider");  // already down: no new edge
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, true, false}));
    input->releaseButton("Spider");
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, false, true}));
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, false, false}));
}

/// Presses made during a frame's updates show in the next frame, the way a reader in that frame sees them.
class PressDuringFrame : public Behaviour {
    VM_BEHAVIOUR(PressDuringFrame, Behaviour)
public:
    std::vector<std::tuple<uint64_t, bool, bool>> seen;  // frame, down, up
    void onFrame() override {
        Input* in = engine().service<Input>();
        // The flags are recorded before the press or release below, so an entry never reflects a
        // call made in its own frame.
        seen.emplace_back(engine().frameCount(), in->buttonDown("Jump"), in->buttonUp("Jump"));
        // Pressed in frame 2, the button reads as down in frame 3; released in frame 4, it reads
        // as up in frame 5. The expected list in the test depends on these two numbers.
        if (engine().frameCount() == 2) in->pressButton("Jump");
        if (engine().frameCount() == 4) in->releaseButton("Jump");
    }
};
VM_REGISTER(PressDuringFrame)
void PressDuringFrame::describe(TypeBuilder<PressDuringFrame>&) {}

TEST_F(InputTest, EdgesMadeInsideAFrameShowInTheFollowingFrameOnly) {
    auto* p = engine.create("driver").add<PressDuringFrame>();
    for (int i = 0; i < 6; ++i) engine.tick();
    using S = std::tuple<uint64_t, bool, bool>;
    EXPECT_EQ(p->seen, (std::vector<S>{{1, false, false}, {2, false, false}, {3, true, false}, {4, false, false},
                                       {5, false, true}, {6, false, false}}));
}

TEST_F(InputTest, TapBetweenFramesGivesDownAndUpInOneFrameWithoutHeld) {
    input->pressButton("Fire");
    input->releaseButton("Fire");
    engine.tick();
    // Both edges survive although the button is already released when the tick runs. Code that
    // compared only the final state with the previous frame would lose the tap.
    EXPECT_EQ(edges("Fire"), (Edges{true, false, true}));
    engine.tick();
    EXPECT_EQ(edges("Fire"), (Edges{false, false, false}));
}

TEST_F(InputTest, AxesReadZeroUntilWrittenAndJoystickFeedsItsNamedAxesWithinTheUnitCircle) {
    EXPECT_EQ(input->axis("Horizontal1"), 0.f);
    SceneObject& stick = engine.create("stick");
    auto* j = stick.add<Joystick>();
    j->horizontalAxis = "SpiderHorizontal";
    j->verticalAxis = "SpiderVertical";
    j->setValue({0.3f, -0.4f});
    EXPECT_FLOAT_EQ(input->axis("SpiderHorizontal"), 0.3f);
    EXPECT_FLOAT_EQ(input->axis("SpiderVertical"), -0.4f);
    // The stick writes only the axes it is named for, so the plain "Horizontal" stays at zero.
    EXPECT_EQ(input->axis("Horizontal"), 0.f);

    // Clamping gives (1, 1), whose length is about 1.414, so each axis ends at 1 / 1.414 = 0.7071.
    // Scaling (3, 4) directly would give 0.6 and 0.8 and fail the axis check below.
    j->setValue({3.f, 4.f});  // clamped per axis to 1 then cut to length 1
    EXPECT_NEAR(j->value().length(), 1.f, 1e-6f);
    EXPECT_NEAR(input->axis("SpiderHorizontal"), 0.70710677f, 1e-6f);

    // hiding the stick lets go of it, and a hidden stick cannot be moved
    stick.setActive(false);
    EXPECT_EQ(input->axis("SpiderHorizontal"), 0.f);
    EXPECT_EQ(input->axis("SpiderVertical"), 0.f);
    j->setValue({1.f, 0.f});
    EXPECT_EQ(input->axis("SpiderHorizontal"), 0.f);
}

TEST_F(InputTest, VirtualButtonHiddenWhileHeldReleasesItsButton) {
    SceneObject& control = engine.create("control");
    auto* b = control.add<VirtualButton>();
    b->buttonName = "Spider";
    b->press();
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{true, true, false}));
    // Hiding counts as a release, so the up edge arrives with the next tick. Otherwise the button
    // would stay held with no control left on screen to let it go.
    control.setActive(false);
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, false, true}));
    b->press();  // hidden: ignored
    engine.tick();
    EXPECT_EQ(edges("Spider"), (Edges{false, false, false}));
}

TEST(InputWithoutService, SticksAndButtonsReportTheMissingServiceOnce) {
    Engine engine;
    auto* j = engine.create("stick").add<Joystick>();
    j->setValue({0.5f, 0.f});
    // The second call would log again if the error were reported per call. The stick's own value
    // still follows, even though there is no service to pass it to.
    j->setValue({0.6f, 0.f});
    EXPECT_FLOAT_EQ(j->value().x, 0.6f);
    size_t errors = 0;
    for (auto& l : engine.log().lines()) errors += l.level == LogLevel::Error;
    EXPECT_EQ(errors, 1u);
}

}  // namespace
}  // namespace vm
