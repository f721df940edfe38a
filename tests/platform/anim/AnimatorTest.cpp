/*
 * Drives animator parameters and clip playback on a small Engine and checks both the current state
 * and the recorded past. Writes go in through setters, play requests or fields reached by name,
 * and results come back through getters, the histories and the engine's log. Time moves only when
 * a test calls tick or runFor, so the number of frames between a write and a check is part of what
 * is tested. Each test has an engine of its own, so logs and frame counts start fresh. Parameter
 * and clip tables are shared between a template and its copies until one of them is written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {
namespace {

using ::testing::ElementsAre;

// A value of another kind becomes -999, a number these tests never write, so a mismatch shows up
// as a failed comparison instead of a dereferenced null.
int asInt(const Value& v) { return v.as<int>() ? *v.as<int>() : -999; }

TEST(AnimatorTest, IntegerParametersKeepTheirValueAndEveryWriteIsRecorded) {
    Engine engine;
    Animator* a = engine.create("npc").add<Animator>();
    EXPECT_EQ(a->getInteger("AnimState"), 0);  // never written
    a->setInteger("AnimState", 1);
    engine.tick();
    a->setInteger("AnimState", 1);
    a->setInteger("AnimState", 3);
    EXPECT_EQ(a->getInteger("AnimState"), 3);
    std::vector<int> written;
    for (const Value& v : a->historyOf("AnimState")) written.push_back(asInt(v));
    EXPECT_THAT(written, ElementsAre(1, 1, 3));
    // A change carries the frame count at the time of the write: the first came before any tick,
    // so 0, and the second after one tick, so 1.
    EXPECT_EQ(a->history()[0].frame, 0u);
    EXPECT_EQ(a->history()[1].frame, 1u);

    a->setFloat("Blend", 0.5f);
    a->setBool("Dead", true);
    EXPECT_EQ(a->getFloat("Blend"), 0.5f);
    EXPECT_TRUE(a->getBool("Dead"));
    // a name keeps the kind of its first use
    a->setFloat("AnimState", 2.f);
    // The refused float write must leave the last integer in place as well as log the clash of
    // kinds.
    EXPECT_EQ(a->getInteger("AnimState"), 3);
    EXPECT_TRUE(engine.log().contains("parameter 'AnimState' is integer, not float"));
}

/// Sets the trigger inside a frame, the way an NPC routine does.
class TriggerSetter : public Behaviour {
    VM_BEHAVIOUR(TriggerSetter, Behaviour)
public:
    Animator* animator = nullptr;
    // Compared with the frame count seen inside a tick, which is already 1 during the first tick,
    // so the default 0 never fires there. The animator pointer must be set before the chosen
    // frame, as it is used without a check.
    uint64_t onFrameNumber = 0;
    void onFrame() override {
        if (engine().frameCount() == onFrameNumber) animator->setTrigger("Attack");
    }
};
VM_REGISTER(TriggerSetter)
void TriggerSetter::describe(TypeBuilder<TriggerSetter>&) {}

// Follows one trigger through three cases: set during a frame, set between frames, and set on a
// disabled animator. The component order matters, because the animator's update has to run before
// the setter within the same frame for the trigger to outlive frame 2.
TEST(AnimatorTest, TriggerIsTakenByTheAnimatorsUpdateInALaterFrameOrByAReset) {
    Engine engine;
    SceneObject& npc = engine.create("npc");
    Animator* a = npc.add<Animator>();  // updates before the setter in each frame
    auto* setter = npc.add<TriggerSetter>();
    setter->animator = a;
    setter->onFrameNumber = 2;
    engine.tick();
    engine.tick();
    EXPECT_TRUE(a->isTriggerSet("Attack"));  // set in frame 2 after the animator's update
    engine.tick();
    EXPECT_FALSE(a->isTriggerSet("Attack"));  // frame 3's update took it

    // between frames: still set through the next frame, taken in the one after
    a->setTrigger("Attack");
    engine.tick();
    EXPECT_TRUE(a->isTriggerSet("Attack"));
    engine.tick();
    EXPECT_FALSE(a->isTriggerSet("Attack"));

    // a disabled animator does not update, so the trigger waits
    a->setTrigger("Attack");
    a->setEnabled(false);
    engine.tick();
    engine.tick();
    EXPECT_TRUE(a->isTriggerSet("Attack"));
    a->resetTrigger("Attack");
    EXPECT_FALSE(a->isTriggerSet("Attack"));

    // Only calls from outside are recorded: three sets and one reset give four entries. The two
    // times the animator's update took the trigger add no false entry.
    std::vector<bool> writes;
    for (const Value& v : a->historyOf("Attack")) writes.push_back(*v.as<bool>());
    EXPECT_THAT(writes, ElementsAre(true, true, true, false));
}

TEST(AnimatorTest, DeclaredParametersRejectUnknownNamesOnceAndTriggerIsBindableByName) {
    Engine engine;
    Animator* a = engine.create("npc").add<Animator>();
    // Once names are declared, undeclared ones are refused; with no declaration, as in the first
    // test, a name is accepted on first use.
    a->declaredParameters.write().integerParameters = {"AnimState"};
    a->declaredParameters.write().triggerParameters = {"Attack"};
    EXPECT_TRUE(a->hasParameter("Attack"));
    EXPECT_FALSE(a->hasParameter("Jump"));
    a->setInteger("Speed", 4);
    a->setInteger("Speed", 5);
    a->setTrigger("AnimState");  // declared, but not as a trigger
    EXPECT_EQ(a->getInteger("Speed"), 0);
    EXPECT_TRUE(a->history().empty());
    size_t errors = 0;
    for (auto& l : engine.log().lines()) errors += l.level == LogLevel::Error;
    // Three refused writes give two errors: the two to "Speed" share one, and using the integer
    // "AnimState" as a trigger gives the other.
    EXPECT_EQ(errors, 2u);

    // Calls the trigger setter through the type's method table, where it is listed as "SetTrigger"
    // with a capital, and expects the same effect as the direct call.
    Animator::staticType().method("SetTrigger")->invoke(*a, Value("Attack"));
    EXPECT_TRUE(a->isTriggerSet("Attack"));
}

TEST(AnimatorTest, ParametersDeclaredByNameOnATemplateHoldInItsCopiesByKind) {
    Engine engine;
    SceneObject& t = engine.createTemplate("Model");
    Animator* original = t.add<Animator>();
    std::string why;
    // Each list is filled through its field name on the Animator type, although in C++ the lists
    // sit inside declaredParameters. A refused write puts its reason in why, which the assertion
    // prints.
    for (auto [list, parameter] : {std::pair{"integerParameters", "AnimState"}, {"floatParameters", "Blend"},
                                   {"boolParameters", "Crouch"}, {"triggerParameters", "Attack"}})
        ASSERT_TRUE(Animator::staticType().field(list)->set(*original, Value(ValueArray{parameter}), why)) << why;

    Animator& copy = *engine.instantiate(t).get<Animator>();
    EXPECT_TRUE(copy.declaredParameters.sameAs(original->declaredParameters));
    copy.setInteger("AnimState", 2);
    copy.setFloat("Blend", 0.5f);
    copy.setBool("Crouch", true);
    copy.setTrigger("Attack");
    EXPECT_EQ(copy.getInteger("AnimState"), 2);
    EXPECT_FLOAT_EQ(copy.getFloat("Blend"), 0.5f);
    EXPECT_TRUE(copy.getBool("Crouch"));
    EXPECT_TRUE(copy.isTriggerSet("Attack"));
    // Checked before the wrong-kind write below, so that the single line counted at the end can
    // only come from that write.
    EXPECT_TRUE(engine.log().lines().empty());
    copy.setBool("Blend", true);  // declared, but as a float
    EXPECT_FALSE(copy.getBool("Blend"));
    EXPECT_EQ(engine.log().lines().size(), 1u);
}

// Gives each test a player with a looping "Idle" of 2 s and a non-looping "Attack" of 1 s. Members
// are initialised in the order they are declared, so engine must stay before npc, and npc before
// player.
struct ClipPlayerTest : ::testing::Test {
    Engine engine;
    SceneObject& npc = engine.create("npc");
    ClipPlayer* player = [&] {
        auto* p = npc.add<ClipPlayer>();
        p->clipTable.write().clips = {"Idle", "Attack"};
        p->clipTable.write().clipLengths = {2.f, 1.f};
        p->clipTable.write().loopingClips = {"Idle"};
        return p;
    }();
};

// The clip's 1 s is made up of 0.5 s, then a pause that adds nothing, then 30 frames of 1/60 s.
// The check after 29 frames pins the end to the exact frame.
TEST_F(ClipPlayerTest, NonLoopingClipEndsAfterItsLengthOfGameTime) {
    EXPECT_TRUE(player->play("Attack"));
    engine.runFor(0.5);
    EXPECT_TRUE(player->isPlaying("Attack"));
    engine.setTimeScale(0.f);  // a paused game holds the clip
    engine.runFor(5.0);
    EXPECT_TRUE(player->isPlaying("Attack"));
    engine.setTimeScale(1.f);
    for (int i = 0; i < 29; ++i) engine.tick();  // 0.5 s of 1/60 s frames, less one
    EXPECT_TRUE(player->isPlaying());
    engine.tick();
    EXPECT_FALSE(player->isPlaying());
    // The name stays after the clip has ended, so currentClip alone does not tell whether
    // something is playing.
    EXPECT_EQ(player->currentClip(), "Attack");
}

TEST_F(ClipPlayerTest, LoopingClipPlaysUntilReplacedAndReplayingDoesNotRestart) {
    player->play("Idle");
    engine.runFor(10.0);
    EXPECT_TRUE(player->isPlaying("Idle"));
    player->play("Idle");
    player->play("Attack");
    EXPECT_FALSE(player->isPlaying("Idle"));
    EXPECT_TRUE(player->isPlaying("Attack"));
    // Every request for a known clip is recorded, even one that changes nothing: the second "Idle"
    // is kept with started false because that clip was already playing.
    ASSERT_EQ(player->requests().size(), 3u);
    EXPECT_TRUE(player->requests()[0].started);
    EXPECT_FALSE(player->requests()[1].started);
    EXPECT_TRUE(player->requests()[2].started);

    // An unknown clip returns false and leaves the current one running. Asking twice logs a single
    // error, so a repeated request does not flood the log.
    EXPECT_FALSE(player->play("Run"));
    EXPECT_FALSE(player->play("Run"));
    EXPECT_TRUE(player->isPlaying("Attack"));
    size_t errors = 0;
    for (auto& l : engine.log().lines()) errors += l.level == LogLevel::Error;
    EXPECT_EQ(errors, 1u);

    npc.setActive(false);
    EXPECT_FALSE(player->isPlaying());
}

// Turns a reflected list into plain strings for comparison. A value that is not an array gives an
// empty list, and an element that is not a string gives "?", so the position of a bad entry stays
// visible.
std::vector<std::string> namesIn(const Value& v) {
    std::vector<std::string> out;
    if (auto a = v.as<ValueArray>())
        for (const Value& e : *a) out.push_back(e.as<std::string>() ? *e.as<std::string>() : "?");
    return out;
}

TEST(ClipPlayerCopies, CopiesOfATemplateShareItsClipsUntilOneIsWrittenAndWritesReachOnlyTheWriter) {
    Engine engine;
    SceneObject& t = engine.createTemplate("Soldier");
    auto* original = t.add<ClipPlayer>();
    original->clipTable.write().clips = {"Idle", "Attack"};
    original->clipTable.write().clipLengths = {2.f, 1.f};
    const TypeInfo& type = ClipPlayer::staticType();
    const FieldInfo& clips = *type.field("clips");
    const FieldInfo& lengths = *type.field("clipLengths");
    const FieldInfo& defaultClip = *type.field("defaultClip");

    ClipPlayer& first = *engine.instantiate(t).get<ClipPlayer>();
    ClipPlayer& second = *engine.instantiate(t).get<ClipPlayer>();
    EXPECT_TRUE(first.clipTable.sameAs(original->clipTable));
    EXPECT_TRUE(second.clipTable.sameAs(original->clipTable));
    EXPECT_DOUBLE_EQ(second.clipLength("Idle"), 2.0);

    // A write by name (scene data, an override, a session script) gives the copy its own clips.
    std::string why;
    ASSERT_TRUE(clips.set(first, Value(ValueArray{"Idle", "Attack", "Run"}), why)) << why;
    // Lengths match clips by position, so the third entry, 0.5, belongs to "Run". Both lists have
    // to be extended together.
    ASSERT_TRUE(lengths.set(first, Value(ValueArray{2.f, 1.f, 0.5f}), why)) << why;
    EXPECT_TRUE(first.play("Run"));
    EXPECT_DOUBLE_EQ(first.clipLength("Run"), 0.5);
    EXPECT_THAT(namesIn(clips.get(first)), ElementsAre("Idle", "Attack", "Run"));
    for (const ClipPlayer* other : {original, &second}) {
        EXPECT_THAT(namesIn(clips.get(*other)), ElementsAre("Idle", "Attack"));
        EXPECT_FALSE(other->hasClip("Run"));
        EXPECT_DOUBLE_EQ(other->clipLength("Attack"), 1.0);
    }
    EXPECT_TRUE(second.clipTable.sameAs(original->clipTable));

    // A write to the template at run time reaches later copies only.
    ASSERT_TRUE(defaultClip.set(*original, Value("Idle"), why)) << why;
    // Created after the template's write, so it takes the new default clip, while second keeps the
    // table it shared before that write.
    ClipPlayer& third = *engine.instantiate(t).get<ClipPlayer>();
    EXPECT_TRUE(third.isPlaying("Idle"));  // its enable step played the default clip
    EXPECT_FALSE(second.isPlaying());
    EXPECT_EQ(*defaultClip.get(second).as<std::string>(), "");
    EXPECT_EQ(*defaultClip.get(third).as<std::string>(), "Idle");
    EXPECT_THAT(namesIn(clips.get(third)), ElementsAre("Idle", "Attack"));
}

// The object stays inactive while the table is filled, because the enable step is what reads the
// default clip; set any later, it would miss that step.
TEST_F(ClipPlayerTest, EnablingPlaysTheDefaultClipWhenAsked) {
    SceneObject& other = engine.create("other");
    other.setActive(false);
    auto* p = other.add<ClipPlayer>();
    p->clipTable.write().clips = {"Idle"};
    p->clipTable.write().clipLengths = {1.f};
    p->clipTable.write().defaultClip = "Idle";
    other.setActive(true);
    EXPECT_TRUE(p->isPlaying("Idle"));
}

}  // namespace
TEST(AnimatorTest, HistoriesOfAnimatorClipPlayerAndSourceKeepTheirRecentEntriesOnly) {
    // An NPC that lives for a whole session writes its parameters and plays its clips every few
    // frames: what is kept must stay bounded, and the latest entries (with their times) stay.
    Engine engine;
    const AudioClip* step = engine.addClip("step", 0.1);
    SceneObject& npc = engine.create("npc");
    Animator* a = npc.add<Animator>();
    ClipPlayer* p = npc.add<ClipPlayer>();
    p->clipTable.write().clips = {"Idle", "Attack"};
    p->clipTable.write().clipLengths = {0.f, 0.f};
    AudioSource* s = npc.add<AudioSource>();
    constexpr int kWrites = 5000;
    for (int i = 0; i < kWrites; ++i) {
        a->setInteger("AnimState", i);
        p->play(i % 2 ? "Attack" : "Idle");
        s->playOneShot(step);
        engine.tick();
    }
    // A history may grow to twice kKept before old entries go, so its size is checked against a
    // range and not one number.
    const size_t most = 2 * RecentHistory<Animator::Change>::kKept;
    EXPECT_LE(a->history().size(), most);
    EXPECT_LE(p->requests().size(), most);
    EXPECT_LE(s->played().size(), most);
    EXPECT_GE(a->history().size(), RecentHistory<Animator::Change>::kKept);
    EXPECT_EQ(asInt(a->history().back().value), kWrites - 1);
    // Write i happens before tick i + 1, so it carries frame i; the last of the 5000 writes has
    // both value and frame 4999.
    EXPECT_EQ(a->history().back().frame, uint64_t(kWrites - 1));
    EXPECT_EQ(p->requests().back().clip, "Attack");
    // The last sound started just before the final tick, so its time lies one frame behind the
    // current real time.
    EXPECT_NEAR(s->played().back().realTime, engine.realTime() - engine.frameDelta(), 1e-9);
    // Oldest first, without gaps among what is kept.
    for (size_t i = 1; i < a->history().size(); ++i)
        EXPECT_EQ(asInt(a->history()[i].value), asInt(a->history()[i - 1].value) + 1);
}

// No tick runs here, so the 0.5 s clip and the 0.3 s sound are still playing and the trigger has
// not been taken when the state is read.
TEST(AnimatorTest, AnEngineThatKeepsNoHistoriesStillAnswersForTheCurrentState) {
    // The game run without a script that asks about the past: every request acts, none is kept.
    Engine engine(EngineOptions{.keepHistories = false});
    const AudioClip* step = engine.addClip("Step", 0.3);
    SceneObject& npc = engine.create("npc");
    Animator* a = npc.add<Animator>();
    ClipPlayer* p = npc.add<ClipPlayer>();
    p->clipTable.write().clips = {"Idle", "Attack"};
    p->clipTable.write().clipLengths = {1.f, 0.5f};
    AudioSource* s = npc.add<AudioSource>();
    a->setInteger("AnimState", 2);
    a->setTrigger("Attack");
    EXPECT_TRUE(p->play("Attack"));
    s->playOneShot(step);
    EXPECT_EQ(a->getInteger("AnimState"), 2);
    EXPECT_TRUE(a->isTriggerSet("Attack"));
    EXPECT_TRUE(p->isPlaying("Attack"));
    EXPECT_TRUE(s->isPlaying());
    EXPECT_TRUE(a->history().empty());
    EXPECT_TRUE(p->requests().empty());
    EXPECT_TRUE(s->played().empty());
}

}  // namespace vm
