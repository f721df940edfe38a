/*
 * Checks how a button press becomes calls on other objects. A press first has to pass the button's
 * own state and its gates, then runs the bindings in order, each naming a target, a method and an
 * argument, and after them the listeners. A probe behaviour writes down what it receives, so the
 * tests compare plain lists of text. The same bindings are also checked without a press, through
 * validation, and after a template has been copied. Calling runClickActions skips the state and
 * the gates, which several tests use to tell a refused press from a broken binding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm {

/// Records every bound call it receives.
class ClickProbe : public Behaviour {
    VM_BEHAVIOUR(ClickProbe, Behaviour)

public:
    // One entry per call, in order of arrival. Test lambdas add their own entries too, such as
    // "listener" and "asked", so the order between bindings and callbacks can be compared.
    std::vector<std::string> calls;
    void Ping() { calls.push_back("Ping"); }
    void TakeInt(int v) { calls.push_back("int " + std::to_string(v)); }
    // std::to_string writes six decimals, so 0.5 is recorded as "float 0.500000".
    void TakeFloat(float v) { calls.push_back("float " + std::to_string(v)); }
    void TakeString(std::string s) { calls.push_back("string " + s); }
    void TakeBool(bool b) { calls.push_back(b ? "bool true" : "bool false"); }
    void TakeObject(SceneObject* o) { calls.push_back("object " + (o ? o->name() : std::string("none"))); }
    void TakeImage(Image* i) { calls.push_back("image " + (i ? i->name() : std::string("none"))); }
    void TakeClip(const AudioClip* c) { calls.push_back("clip " + (c ? c->name : std::string("none"))); }
    // The probe's own object, and the probe with it, is gone when this call returns, so nothing
    // that uses members may follow it.
    void DestroySelf() { engine().destroyImmediate(object()); }
    void Throw() { throw std::runtime_error("broken"); }
};

VM_REGISTER(ClickProbe)
void ClickProbe::describe(TypeBuilder<ClickProbe>& t) {
    // Bindings find a method by the name given here. One that is not listed cannot be bound, as
    // validation shows for 'Pong'.
    t.method("Ping", &ClickProbe::Ping)
        .method("TakeInt", &ClickProbe::TakeInt)
        .method("TakeFloat", &ClickProbe::TakeFloat)
        .method("TakeString", &ClickProbe::TakeString)
        .method("TakeBool", &ClickProbe::TakeBool)
        .method("TakeObject", &ClickProbe::TakeObject)
        .method("TakeImage", &ClickProbe::TakeImage)
        .method("TakeClip", &ClickProbe::TakeClip)
        .method("DestroySelf", &ClickProbe::DestroySelf)
        .method("Throw", &ClickProbe::Throw);
}

namespace {

using ::testing::ElementsAre;

// The engine comes first because the other members are made from it, and it outlives the
// references and pointers held here. A test that destroys one of these objects must not use its
// member afterwards.
struct ButtonTest : ::testing::Test {
    Engine engine;
    SceneObject& buttonObject = engine.create("button");
    Button* button = buttonObject.add<Button>();
    SceneObject& targetObject = engine.create("target");
    ClickProbe* probe = targetObject.add<ClickProbe>();
    SceneObject& picture = engine.create("picture");
    Image* image = picture.add<Image>();

    // Fills the fields in the order target, method, argument, object. The last stays empty, as it
    // is used only for SetActive on an object itself.
    void bind(std::string method, Value arg = {}) { button->onClick.push_back({probe, std::move(method), std::move(arg), {}}); }
};

TEST_F(ButtonTest, ClickRunsEachBindingWithItsArgumentInOrderThenListeners) {
    bind("TakeInt", 2);
    bind("TakeFloat", 0.5f);
    bind("TakeString", "forest");
    bind("TakeBool", true);
    bind("TakeObject", Value(Ref<SceneObject>(&picture)));
    bind("TakeImage", Value(Ref<SceneObject>(&picture)));  // an object stands for its first image
    bind("TakeImage", Value(Ref<Behaviour>(image)));
    bind("TakeClip", Value(engine.addClip("click", 0.2)));
    bind("Ping");
    button->addListener([&] { probe->calls.push_back("listener"); });
    button->click();
    EXPECT_THAT(probe->calls, ElementsAre("int 2", "float 0.500000", "string forest", "bool true", "object picture",
                                          "image picture", "image picture", "clip click", "Ping", "listener"));
}

TEST_F(ButtonTest, PressIsIgnoredWhenNotInteractableDisabledOrHidden) {
    bind("Ping");
    int listened = 0;
    button->addListener([&] { ++listened; });

    // Each condition is undone before the next is set, so each one is shown to block the press by
    // itself, for bindings and listeners alike.
    button->interactable = false;
    button->click();
    button->interactable = true;
    button->setEnabled(false);
    button->click();
    button->setEnabled(true);
    buttonObject.setActive(false);
    button->click();
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(listened, 0);

    // running the actions directly ignores the press rules
    button->runClickActions();
    // The button's object is still inactive at this point, and the actions run all the same.
    EXPECT_THAT(probe->calls, ElementsAre("Ping"));
    EXPECT_EQ(listened, 1);
}

// A gate runs before the actions and may take the press; a gate whose owner is gone, removed, or
// one that fails (kept shut) behaves as the story says; runClickActions passes every gate.
TEST_F(ButtonTest, PressGatesMayTakeThePressBeforeTheActions) {
    bind("Ping");
    SceneObject& lockObject = engine.create("lock");
    ClickProbe* lock = lockObject.add<ClickProbe>();
    bool shut = true;
    // A gate returns true to let the press through. It captures shut by reference, so the test
    // opens and closes it without adding it again.
    button->addPressGate(*lock, [&] {
        lock->calls.push_back("asked");
        return !shut;
    });
    button->click();
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_THAT(lock->calls, ElementsAre("asked"));
    // Does not ask the gate, so Ping runs although the gate is shut.
    button->runClickActions();
    EXPECT_THAT(probe->calls, ElementsAre("Ping"));
    shut = false;
    button->click();
    EXPECT_THAT(probe->calls, ElementsAre("Ping", "Ping"));

    shut = true;
    // Gates are removed by owner. The next click brings Ping to 3, while the gate's own entries
    // stay at 2, one for each earlier click, showing that it is no longer asked.
    button->removePressGates(*lock);
    button->click();
    EXPECT_EQ(probe->calls.size(), 3u);
    EXPECT_EQ(lock->calls.size(), 2u);

    // A failing gate keeps the button shut; a destroyed owner's gate no longer applies.
    button->addPressGate(*lock, [] () -> bool { throw std::runtime_error("gate broken"); });
    button->click();
    EXPECT_EQ(probe->calls.size(), 3u);
    EXPECT_TRUE(engine.log().contains("gate broken"));
    // From here on the lock pointer is dangling. The broken gate held Ping at 3; with its owner
    // gone the next click goes through and makes it 4.
    engine.destroyImmediate(lockObject);
    button->click();
    EXPECT_EQ(probe->calls.size(), 4u);
}

TEST_F(ButtonTest, MissingTargetIsSkippedAndAFailingActionDoesNotStopTheRest) {
    SceneObject& gone = engine.create("gone");
    ClickProbe* goneProbe = gone.add<ClickProbe>();
    button->onClick.push_back({goneProbe, "Ping", {}, {}});
    bind("Throw");
    bind("Ping");
    // Destroyed only after it was bound, so the binding is left holding a reference to something
    // that no longer exists. It stands first in the list, which shows that skipping it does not
    // end the click.
    engine.destroyImmediate(gone);
    button->click();
    EXPECT_THAT(probe->calls, ElementsAre("Ping"));
    EXPECT_TRUE(engine.log().contains("broken"));
}

TEST_F(ButtonTest, ObjectBindingSetsActiveAndActionThatDestroysTheButtonEndsTheClick) {
    SceneObject& panel = engine.create("panel");
    // With no target but an object given, the binding acts on the object itself.
    button->onClick.push_back({{}, "SetActive", false, &panel});
    button->click();
    EXPECT_FALSE(panel.activeSelf());

    // the button's own object goes away inside the first action: the second never runs
    button->onClick.clear();
    ClickProbe* self = buttonObject.add<ClickProbe>();
    button->onClick.push_back({self, "DestroySelf", {}, {}});
    bind("Ping");
    // After this click the fixture's button and buttonObject no longer exist, so only the probe on
    // the other object may be read.
    button->click();
    EXPECT_TRUE(probe->calls.empty());
}

TEST_F(ButtonTest, ValidateChecksTargetMethodAndArgumentKind) {
    SceneObject& bare = engine.create("bare");
    struct Case {
        ClickBinding binding;
        bool ok;
        const char* whyContains;
    };
    // Conversions go one way: a whole 3 is accepted for a float, but 1.5 is refused for an int and
    // 1 for a bool. An empty argument will do for an object reference but not for an int. For an
    // Image, an object is accepted only if it carries one.
    const Case cases[] = {
        {{probe, "Ping", {}, {}}, true, ""},
        {{probe, "TakeInt", 3, {}}, true, ""},
        {{probe, "TakeFloat", 3, {}}, true, ""},  // a whole number fits a float
        {{probe, "TakeImage", Value(Ref<Behaviour>(image)), {}}, true, ""},
        {{probe, "TakeImage", Value(Ref<SceneObject>(&picture)), {}}, true, ""},
        {{probe, "TakeObject", {}, {}}, true, ""},  // an empty reference is allowed
        {{{}, "SetActive", true, &bare}, true, ""},
        {{probe, "TakeClip", Value(engine.addClip("shot", 1.0)), {}}, true, ""},
        {{probe, "TakeClip", 2, {}}, false, "takes audio clip"},
        {{probe, "Pong", {}, {}}, false, "no bindable method 'Pong'"},
        {{probe, "Ping", 1, {}}, false, "takes no argument"},
        {{probe, "TakeInt", 1.5f, {}}, false, "takes int"},
        {{probe, "TakeInt", {}, {}}, false, "takes int"},
        {{probe, "TakeString", 4, {}}, false, "takes string"},
        {{probe, "TakeImage", Value(Ref<Behaviour>(button)), {}}, false, "takes Image, the binding passes Button"},
        {{probe, "TakeImage", Value(Ref<SceneObject>(&bare)), {}}, false, "object 'bare' has none"},
        {{{}, "Ping", {}, {}}, false, "no target"},
        {{{}, "Hide", {}, &bare}, false, "only SetActive"},
        {{{}, "SetActive", 1, &bare}, false, "takes bool"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(Button::validate(c.binding, why), c.ok) << c.binding.method << ": " << why;
        // Every string contains the empty string, so accepted cases ask nothing of the message.
        EXPECT_THAT(why, ::testing::HasSubstr(c.whyContains)) << c.binding.method;
    }
}

TEST_F(ButtonTest, BindingsSurviveATemplateCopyAndInsideReferencesPointAtTheCopy) {
    SceneObject& templ = engine.createTemplate("menu");
    Button* b = templ.add<Button>();
    SceneObject& inner = engine.create("inner", &templ.node());
    ClickProbe* innerProbe = inner.add<ClickProbe>();
    b->onClick.push_back({innerProbe, "TakeInt", 7, {}});
    b->onClick.push_back({probe, "Ping", {}, {}});  // outside the template: kept as is
    // Differs from the default, so finding it on the copy proves that the value was carried over.
    b->interactable = false;

    SceneObject& copy = engine.instantiate(templ);
    Button* cb = copy.get<Button>();
    ASSERT_NE(cb, nullptr);
    EXPECT_FALSE(cb->interactable);
    ASSERT_EQ(cb->onClick.size(), 2u);
    // Looked up through the copy's own child, to tell it apart from the template's probe of the
    // same type.
    ClickProbe* copiedProbe = copy.findChild("inner")->get<ClickProbe>();
    EXPECT_EQ(cb->onClick[0].target.get(), copiedProbe);
    // The copy is not interactable, so click() would be ignored; running the actions directly
    // still exercises both bindings.
    cb->runClickActions();
    EXPECT_THAT(copiedProbe->calls, ElementsAre("int 7"));
    // The template's own probe must stay untouched, or the copy would still be driving the
    // original.
    EXPECT_TRUE(innerProbe->calls.empty());
    EXPECT_THAT(probe->calls, ElementsAre("Ping"));
}

}  // namespace
}  // namespace vm
