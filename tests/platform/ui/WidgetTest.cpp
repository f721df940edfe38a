/*
 * Exercises image, text and slider widgets and the choice of the main camera, one object at a time
 * and without a scene file. Widget values are written both directly and by name through the type
 * registry, then read back from the C++ members to show that both ways reach the same state. A
 * write by name returns false and leaves its reason in a string when it is refused. Each test
 * builds its own engine, so no state passes between them, and only the camera test runs a frame,
 * after it destroys an object.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"

namespace vm {
namespace {

TEST(ImageTest, FillAmountIsClampedOnSetAndWhenDataWritesItOutOfRange) {
    Engine engine;
    Image* img = engine.create("bar").add<Image>();
    EXPECT_EQ(img->fillAmount(), 1.f);
    // Each pair is the value given and the value expected back. The two ends, 0 and 1, are
    // included because they belong to the range and must come through unchanged.
    const std::pair<float, float> cases[] = {{0.25f, 0.25f}, {-0.5f, 0.f}, {1.7f, 1.f}, {0.f, 0.f}, {1.f, 1.f}};
    for (auto [in, shown] : cases) {
        img->setFillAmount(in);
        EXPECT_EQ(img->fillAmount(), shown) << in;
    }
    // the scene loader sets fields by name: an out-of-range value still shows clamped
    std::string why;
    // The write is accepted, not refused, although 3 is out of range; the limit shows when the
    // value is read, as 1.
    ASSERT_TRUE(Image::staticType().field("fillAmount")->set(*img, Value(3.f), why)) << why;
    EXPECT_EQ(img->fillAmount(), 1.f);
}

TEST(ImageTest, WidgetFieldsAreSetByName) {
    Engine engine;
    SceneObject& o = engine.create("widget");
    Image* img = o.add<Image>();
    Text* text = o.add<Text>();
    const Sprite* s = engine.addSprite("locked");
    std::string why;
    // A true result alone would not prove which member was written, so the members themselves are
    // compared after all four writes.
    EXPECT_TRUE(Image::staticType().field("sprite")->set(*img, Value(s), why)) << why;
    EXPECT_TRUE(Image::staticType().field("color")->set(*img, Value(Color::green()), why)) << why;
    EXPECT_TRUE(Image::staticType().field("raycastTarget")->set(*img, Value(false), why)) << why;
    EXPECT_TRUE(Text::staticType().field("text")->set(*text, Value("3"), why)) << why;
    EXPECT_EQ(img->sprite, s);
    EXPECT_EQ(img->color, Color::green());
    EXPECT_FALSE(img->raycastTarget);
    EXPECT_EQ(text->text, "3");
    // The method is found by name and called with its argument wrapped in a Value. The text
    // changes from 3 to 0, so the check cannot pass on what the field write left behind.
    Text::staticType().method("SetText")->invoke(*text, Value("0"));
    EXPECT_EQ(text->text, "0");
}

TEST(TextTest, AlignmentIsAWordOfThreeAndAnyOtherIsRefusedByName) {
    Engine engine;
    Text* text = engine.create("label").add<Text>();
    const FieldInfo* field = Text::staticType().field("alignment");
    ASSERT_TRUE(field);
    std::string why;
    // Center is last on purpose for the checks that follow: it is the alignment still set when the
    // unknown word is refused.
    const std::pair<const char*, TextAlign> words[] = {{"left", TextAlign::Left}, {"right", TextAlign::Right}, {"center", TextAlign::Center}};
    for (auto [word, align] : words) {
        ASSERT_TRUE(field->set(*text, Value(word), why)) << why;
        EXPECT_EQ(text->alignment, align) << word;
        const Value shown = field->get(*text);
        ASSERT_TRUE(shown.as<std::string>());
        EXPECT_EQ(*shown.as<std::string>(), word) << "written back as the same word";
    }
    EXPECT_FALSE(field->set(*text, Value("middle"), why));
    // The reason quotes the refused word, so whoever wrote the data can find it.
    EXPECT_THAT(why, ::testing::HasSubstr("'middle'"));
    EXPECT_EQ(text->alignment, TextAlign::Center) << "a refused word leaves the alignment as it was";
    // The number 2 is refused for its type and is not taken as the position of an alignment in the
    // enum.
    EXPECT_FALSE(field->set(*text, Value(2), why)) << "a number is not an alignment";
    // the size of the letters takes only a positive number of points from data
    const FieldInfo* size = Text::staticType().field("fontSize");
    // Both pointers are checked before use. A minimum of 0 that is itself excluded means 0 is
    // refused while a small positive size is allowed.
    ASSERT_TRUE(size && size->min);
    EXPECT_TRUE(size->minExcluded);
    EXPECT_EQ(*size->min, 0.0);
}

TEST(SliderTest, ValueStaysInRangeAndListenersHearOnlyChanges) {
    Engine engine;
    Slider* s = engine.create("elixir").add<Slider>();
    // The range is set before any value, since setValue clamps to the limits in force at the time
    // of the call.
    s->minValue = 0.f;
    s->maxValue = 10.f;
    std::vector<float> heard;
    s->addValueChangedListener([&](float v) { heard.push_back(v); });
    s->setValue(2.99f);
    s->setValue(2.99f);  // no change: no call
    s->setValue(12.f);
    s->setValue(-1.f);
    // Four calls give three notifications. The repeated 2.99 is silent, and listeners get the
    // clamped value, not the one passed in: 12 arrives as 10 and -1 as 0.
    EXPECT_THAT(heard, ::testing::ElementsAre(2.99f, 10.f, 0.f));
    s->setValueWithoutNotify(5.f);
    EXPECT_EQ(s->value(), 5.f);
    EXPECT_FLOAT_EQ(s->normalizedValue(), 0.5f);
    EXPECT_EQ(heard.size(), 3u);

    // adding per frame far past the top stays at the top
    for (int i = 0; i < 2000; ++i) s->setValue(s->value() + 0.00625f);
    EXPECT_EQ(s->value(), 10.f);

    s->wholeNumbers = true;
    s->setValue(3.4f);
    EXPECT_EQ(s->value(), 3.f);
}

TEST(CameraTest, MainCameraIsTheFirstActiveEnabledOneMarkedMain) {
    Engine engine;
    EXPECT_EQ(mainCamera(engine), nullptr);
    SceneObject& overlay = engine.create("overlay");
    // This camera is created before the others, so it would win if creation order alone decided.
    // The two below are found without setting the mark, so a new camera counts as main by default.
    overlay.add<Camera>()->main = false;
    SceneObject& first = engine.create("first");
    Camera* a = first.add<Camera>();
    SceneObject& second = engine.create("second");
    Camera* b = second.add<Camera>();
    EXPECT_EQ(mainCamera(engine), a);
    a->setEnabled(false);
    EXPECT_EQ(mainCamera(engine), b);
    // The camera component stays enabled here; its inactive object is enough to rule it out.
    second.setActive(false);
    EXPECT_EQ(mainCamera(engine), nullptr);
    // Enabling it again leaves the destruction below as the only reason why no camera is found at
    // the end.
    a->setEnabled(true);
    engine.destroy(first);
    engine.tick();
    EXPECT_EQ(mainCamera(engine), nullptr);
}

}  // namespace
}  // namespace vm
