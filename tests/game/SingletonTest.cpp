/*
 * Exercises the singleton base through two small behaviours: one names a template and replaces the
 * creation step, the other keeps the base's duplicate test. The tests add them directly, through
 * scenes or from a template, then check what Instance() finds, creates or removes. Timing matters:
 * a duplicate that marks itself stays until the end of the frame, while one removed by Instance()
 * goes at once. The found instance is static per type, so the fixture destroys what remains before
 * its engine goes. The last test covers the component helpers.
 */
#include <gtest/gtest.h>

#include "game/Singleton.h"

namespace vm {

/// Like the loading screen: a named template, kept across loads, no duplicate test on creation.
class TestLoader : public Singleton<TestLoader> {
    VM_BEHAVIOUR(TestLoader, Singleton<TestLoader>)

public:
    // The resource name Instance() creates from when no live one is found, and the flag that keeps
    // a found one across scene loads.
    static SingletonAttribute singletonAttribute() { return {"LoadingManager", true}; }
    int awakened = 0;
    void onCreated() override { ++awakened; }  // replaces the creation step: no duplicate test
};

/// The plain form: duplicate test on creation, no marker.
class TestScreen : public Singleton<TestScreen> {
    VM_BEHAVIOUR(TestScreen, Singleton<TestScreen>)

public:
    int awakeCalls = 0;
    // Read it before the next tick: a marked duplicate is gone after that.
    bool wasDuplicate() const { return isDestroy; }

protected:
    void OnAwake() override { ++awakeCalls; }
};

VM_REGISTER(TestLoader)
void TestLoader::describe(TypeBuilder<TestLoader>&) {}
VM_REGISTER(TestScreen)
void TestScreen::describe(TypeBuilder<TestScreen>&) {}

namespace {

struct SingletonTest : ::testing::Test {
    Engine engine;
    // Passing true also takes in components on inactive objects, which a plain search would leave
    // behind.
    void TearDown() override {
        // Settle nothing across tests: the statics belong to the run.
        for (auto* s : engine.findAll<TestScreen>(true)) engine.destroyImmediate(s->object());
        for (auto* s : engine.findAll<TestLoader>(true)) engine.destroyImmediate(s->object());
    }
};

// Each one's test sees both, so neither wins: the scene ends up with no screen at all rather than
// with the first.
TEST_F(SingletonTest, TwoCreatedInTheSameFrameBothCountTwoAndBothDestroyThemselves) {
    engine.addScene("S", [](Engine& e) {
        e.create("one").add<TestScreen>();
        e.create("two").add<TestScreen>();
    });
    engine.loadSceneNow("S");
    auto both = engine.findAll<TestScreen>();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0]->wasDuplicate());
    EXPECT_TRUE(both[1]->wasDuplicate());
    // The hook runs even on an instance already marked as a duplicate.
    EXPECT_EQ(both[0]->awakeCalls, 1);
    engine.tick();
    EXPECT_TRUE(engine.findAll<TestScreen>().empty());
    EXPECT_EQ(TestScreen::Instance(), nullptr);  // no marker, nothing to create from
    EXPECT_FALSE(TestScreen::Instantiated());
}

TEST_F(SingletonTest, LazyFindKeepsTheFirstAndRemovesOthersAtOnce) {
    SceneObject& a = engine.create("a");
    TestLoader* first = a.add<TestLoader>();
    SceneObject& b = engine.create("b");
    b.add<TestLoader>();
    // Taken before Instance() removes the object; the plain reference b must not be used after
    // that.
    Ref<SceneObject> rb(&b);
    EXPECT_EQ(TestLoader::Instance(), first);
    EXPECT_FALSE(rb);  // gone at once, not at the end of the frame
    EXPECT_TRUE(a.survivesSceneLoads());
    EXPECT_TRUE(TestLoader::Instantiated());
}

TEST_F(SingletonTest, CreatesFromTheNamedTemplateAndNamesItAfterTheType) {
    SceneObject& t = engine.createTemplate("LoadingManager");
    t.add<TestLoader>();
    // The key has to match the name in singletonAttribute(), or Instance() has nothing to create
    // from.
    engine.addResource("LoadingManager", t);
    TestLoader* made = TestLoader::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->object().name(), "TestLoader");
    EXPECT_FALSE(made->object().isTemplate());
    EXPECT_FALSE(made->object().survivesSceneLoads());  // a created one is not kept across loads
    EXPECT_EQ(made->awakened, 1);
    // A second call returns the same object instead of making another copy.
    EXPECT_EQ(TestLoader::Instance(), made);
}

TEST_F(SingletonTest, ReFindsAfterItsSceneIsGoneAndLateDuplicatesDestroyThemselves) {
    engine.addScene("A", [](Engine& e) { e.create("screen").add<TestScreen>(); });
    engine.addScene("B", [](Engine& e) { e.create("other"); });
    engine.addScene("C", [](Engine& e) { e.create("screen2").add<TestScreen>(); });
    engine.loadSceneNow("A");
    TestScreen* first = TestScreen::Instance();
    ASSERT_NE(first, nullptr);

    // Added while the first is known, so only the newcomer is marked, unlike two created together
    // in one scene.
    SceneObject& late = engine.create("late");
    late.add<TestScreen>();
    Ref<SceneObject> rLate(&late);
    EXPECT_TRUE(late.get<TestScreen>()->wasDuplicate());
    engine.tick();
    EXPECT_FALSE(rLate);
    EXPECT_EQ(TestScreen::Instance(), first);

    // The screen has no marker to keep it, so it goes with scene A, and the static must not go on
    // pointing at it.
    engine.loadSceneNow("B");
    EXPECT_FALSE(TestScreen::Instantiated());
    EXPECT_EQ(TestScreen::Instance(), nullptr);
    engine.loadSceneNow("C");
    TestScreen* again = TestScreen::Instance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->object().name(), "screen2");
}

TEST_F(SingletonTest, ComponentHelpersLeaveOutTheirOwnObject) {
    SceneObject& root = engine.create("root");
    TestScreen* onRoot = root.add<TestScreen>();
    SceneObject& kid = engine.create("kid", &root.node());
    SceneObject& off = engine.create("off", &kid.node());
    // Hidden, so the helpers' flag decides whether the component below it is found: none with
    // false, one with true.
    off.setActive(false);
    TestScreen* onOff = off.add<TestScreen>();
    EXPECT_TRUE(GetComponentsOnlyInChildren<TestScreen>(*onRoot, false).empty());
    ASSERT_EQ(GetComponentsOnlyInChildren<TestScreen>(*onRoot, true).size(), 1u);
    EXPECT_EQ(GetComponentsOnlyInParents<TestScreen>(*onOff, true).front(), onRoot);
    // With true the search reaches the inactive child, so nothing is added to kid; with false it
    // is passed over and kid gets its own.
    EXPECT_EQ(GetOrAddComponent<TestScreen>(kid, true), onOff);
    TestScreen* added = GetOrAddComponent<TestScreen>(kid, false);
    EXPECT_EQ(added->object().name(), "kid");
    // Three are root's, kid's and off's: unlike the two getters, this one includes the starting
    // object. No tick may come before the count, since the screen added to kid is a duplicate and
    // would be destroyed at the end of the frame.
    EXPECT_EQ(RemoveComponentsInChildren<TestScreen>(root, true), 3);
    EXPECT_TRUE(root.getInChildren<TestScreen>(true).empty());
}

}  // namespace
}  // namespace vm
