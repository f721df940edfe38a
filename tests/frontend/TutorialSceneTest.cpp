// The menu's one-time tutorial: the step algorithm with five hands, finishing, and the key that
// hides it on every later start, finished or abandoned.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/FrontEndWorld.h"
#include "frontend/TutorialScene.h"

namespace vm {
namespace {

using testing::FrontEndWorld;

// Building is a separate step from construction so that a test can store the tutorial's key in the
// preferences before the tutorial starts.
struct TutorialWorld : FrontEndWorld {
    TutorialScene* tutorial = nullptr;
    std::vector<SceneObject*> hands;
    void build() {
        SceneObject& root = engine.create("Tutorial");
        tutorial = root.add<TutorialScene>();
        for (int i = 0; i < 5; ++i) {
            SceneObject& hand = engine.create("Hand" + std::to_string(i), &root.node());
            // Only hand 0 is shown at the start, which is the state the row without presses
            // expects.
            hand.setActive(i == 0);
            hands.push_back(&hand);
            tutorial->handsFirTutorial.emplace_back(&hand);
        }
        engine.tick();
    }
    /// The index of the one hand shown, -1 for none, -2 for more than one.
    int shownHand() const {
        // Once a second active hand is found the result stays at -2: with hands 1 and 3 shown it
        // goes from -1 to 1 to -2.
        int shown = -1;
        for (size_t i = 0; i < hands.size(); ++i)
            if (hands[i]->activeSelf()) shown = shown == -1 ? int(i) : -2;
        return shown;
    }
    bool visible() const { return tutorial->object().activeSelf(); }
    // An absent key reads as -1, so a 0 proves that the tutorial wrote it.
    int key() { return prefs().getInt("tutotrialShown", -1); }
};

TEST(TutorialScene, StepsMoveTheHandsAsThePlayerPressesTheControls) {
    struct Case {
        const char* story;
        std::vector<int> presses;
        int hand, counter, key;
        bool visible;
    };
    // The counter is the step expected, from 1, while hands count from 0, so presses in order
    // leave the hand one below the counter: {1, 2, 3} gives counter 4 and hand 3. Two rows break
    // that pattern: {1, 2, 2} ends with both at 4, {1, 2, 1} with both at 3.
    const Case cases[] = {
        {"nothing pressed yet", {}, 0, 1, 0, true},
        {"steps 1, 2, 3 in order", {1, 2, 3}, 3, 4, 0, true},
        {"a control ahead of its step does nothing", {1, 3}, 1, 2, 0, true},
        {"step 3 again after 1, 2, 3 finishes", {1, 2, 3, 3}, 3, 4, 1, false},
        {"step 2 at step 3 jumps to hand 4", {1, 2, 2}, 4, 4, 0, true},
        {"a step passed shows the hand of the step expected", {1, 2, 1}, 3, 3, 0, true},
        {"every step, then any press with the last one expected finishes", {1, 2, 3, 4, 2}, 4, 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // A new world for each row, since a key left by a finished row would hide the tutorial in
        // the next.
        TutorialWorld w;
        w.build();
        for (int num : c.presses) w.tutorial->ChangeTutorialPosition(num);
        // The hand column is not compared in rows that finish, where the whole tutorial is hidden.
        if (c.visible) {
            EXPECT_EQ(w.shownHand(), c.hand);
        }
        EXPECT_EQ(w.tutorial->counter, c.counter);
        EXPECT_EQ(w.key(), c.key);
        EXPECT_EQ(w.visible(), c.visible);
    }
}

TEST(TutorialScene, AFinishedTutorialIgnoresFurtherPresses) {
    TutorialWorld w;
    w.build();
    for (int num : {1, 2, 3, 3}) w.tutorial->ChangeTutorialPosition(num);
    ASSERT_EQ(w.key(), 1);
    const int counter = w.tutorial->counter;
    // The counter stands at 4 here, so 4 is the very press that would advance an unfinished
    // tutorial.
    w.tutorial->ChangeTutorialPosition(4);
    EXPECT_EQ(w.tutorial->counter, counter);
}

TEST(TutorialScene, ShowsOnTheFirstStartOnlyFinishedOrNot) {
    // Both values must hide it: what counts is that the key exists, not what it holds.
    for (int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        TutorialWorld w;
        w.prefs().setInt("tutotrialShown", stored);  // a start that quit midway (0) or finished (1)
        w.build();
        EXPECT_FALSE(w.visible());
        // The value stays as stored, so an abandoned run is not turned into a finished one.
        EXPECT_EQ(w.key(), stored);
    }
    // The contrast case: with no key stored the tutorial shows and writes 0 at once, before any
    // press.
    TutorialWorld first;
    first.build();
    EXPECT_TRUE(first.visible());
    EXPECT_EQ(first.key(), 0);
}

}  // namespace
}  // namespace vm
