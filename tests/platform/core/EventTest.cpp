/*
 * Checks the order, duplicates and mid-raise changes of an Event by subscribing small listeners
 * that append their name and the raised value to a shared list. A subscription is the pair of
 * object and method, and handlers run in the order they were added.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "platform/core/Event.h"

using namespace vm;
using ::testing::ElementsAre;

namespace {

Event<int> gEvent;

struct Listener {
    std::vector<std::string>* out;
    std::string name;
    // When set, onValue() unsubscribes this listener in the middle of a raise.
    Listener* toRemove = nullptr;
    void onValue(int v) {
        out->push_back(name + std::to_string(v));
        if (toRemove) gEvent.remove<&Listener::onValue>(toRemove);
    }
    void other(int v) { out->push_back(name + "other" + std::to_string(v)); }
    // The subscription rule: add when enabled, remove when disabled.
    void enable() { gEvent.add<&Listener::onValue>(this); }
    void disable() { gEvent.remove<&Listener::onValue>(this); }
};

struct EventTest : ::testing::Test {
    // Listeners are locals of the test and already gone here; entries left in the global event
    // would point at them in the next test.
    void TearDown() override { gEvent.clear(); }
    std::vector<std::string> out;
};

TEST_F(EventTest, RaisesInOrderAddedAndNothingWithoutHandlers) {
    gEvent.raise(0);  // nobody listens: nothing happens
    Listener a{&out, "a"}, b{&out, "b"};
    b.enable();
    a.enable();
    gEvent.add<&Listener::other>(&a);
    gEvent.raise(1);
    EXPECT_THAT(out, ElementsAre("b1", "a1", "aother1"));
}

TEST_F(EventTest, EnableDisableEnableLeavesExactlyOneHandler) {
    Listener a{&out, "a"};
    a.enable();
    a.disable();
    a.enable();
    EXPECT_EQ(gEvent.handlerCount(), 1u);
    gEvent.raise(7);
    EXPECT_THAT(out, ElementsAre("a7"));
    a.disable();
    a.disable();  // removing what is not there is harmless
    EXPECT_EQ(gEvent.handlerCount(), 0u);
}

TEST_F(EventTest, RemoveTakesOneMatchingEntryOnlyForThatSubscriberAndMethod) {
    Listener a{&out, "a"}, b{&out, "b"};
    a.enable();
    a.enable();
    b.enable();
    gEvent.add<&Listener::other>(&a);
    // Added twice, a has two entries; this takes away one, so it still hears the raise once.
    a.disable();
    gEvent.raise(2);
    EXPECT_THAT(out, ElementsAre("a2", "b2", "aother2"));
}

TEST_F(EventTest, HandlerRemovedDuringARaiseIsNotCalledAfterwardsAndAddedOneWaits) {
    Listener a{&out, "a"}, b{&out, "b"}, late{&out, "late"};
    a.enable();
    b.enable();
    a.toRemove = &b;  // a's handler removes b's before b's turn
    gEvent.raise(3);
    EXPECT_THAT(out, ElementsAre("a3"));

    out.clear();
    struct Adder {
        Listener* late;
        void onValue(int) { late->enable(); }
    } adder{&late};
    gEvent.add<&Adder::onValue>(&adder);
    // a still tries to remove b here, which does nothing as b is already out.
    gEvent.raise(4);
    EXPECT_THAT(out, ElementsAre("a4"));  // late was added during the raise: not called by it
    out.clear();
    // Otherwise the next raise would subscribe late a second time.
    gEvent.remove<&Adder::onValue>(&adder);
    gEvent.raise(5);
    EXPECT_THAT(out, ElementsAre("a5", "late5"));
}

}  // namespace
