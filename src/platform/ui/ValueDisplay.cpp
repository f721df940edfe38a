/*
 * Copies live values into a text and an image. onFirstFrame() finds the widgets, and from then on
 * onFrame() reads the values once and uses that one list for visibility, words, fill and sprite,
 * so they agree within a frame. The first value decides all of these except a format with several
 * holes, which takes the values in order.
 */
#include "platform/ui/ValueDisplay.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace vm {

namespace {

/// A value as a number, when it is one.
bool numberOf(const Value& v, double& out) {
    // Each return assigns `out` and then yields true through the comma operator. A bool counts as
    // 1 or 0, so it can pick one of two words.
    if (auto i = v.as<int>()) return out = *i, true;
    if (auto f = v.as<float>()) return out = *f, true;
    if (auto b = v.as<bool>()) return out = *b ? 1 : 0, true;
    return false;
}

std::string shown(const Value& v) {
    if (auto s = v.as<std::string>()) return *s;
    if (auto o = v.as<Ref<SceneObject>>()) return o->get() ? (*o)->name() : std::string();
    double d = 0;
    // Halves round away from zero: 2.5 is shown as 3.
    if (numberOf(v, d)) return std::to_string(static_cast<long long>(std::llround(d)));
    return {};
}

}  // namespace

VM_REGISTER(ValueDisplay)
void ValueDisplay::describe(TypeBuilder<ValueDisplay>& t) {
    t.field("source", &ValueDisplay::source)
        .field("fields", &ValueDisplay::fields)
        .field("prefKey", &ValueDisplay::prefKey)
        .field("format", &ValueDisplay::format)
        .field("words", &ValueDisplay::words)
        .field("sprites", &ValueDisplay::sprites)
        .field("fillMax", &ValueDisplay::fillMax).range(0, 1000000000)
        .field("shownAt", &ValueDisplay::shownAt).range(-1, 1000)
        .field("shownFor", &ValueDisplay::shownFor)
        .field("text", &ValueDisplay::text)
        .field("image", &ValueDisplay::image);
}

void ValueDisplay::onFirstFrame() {
    // A widget already set is kept; only an empty reference is looked up on the object.
    if (!text) text = object().get<Text>();
    if (!image) image = object().get<Image>();
    onFrame();
}

std::vector<Value> ValueDisplay::read() const {
    std::vector<Value> values;
    // The preference comes first, so when there is one it drives the marker, the fill and the
    // picks.
    if (!prefKey.empty())
        if (const PrefStore* prefs = engine().prefs()) values.emplace_back(prefs->getInt(prefKey));
    // A name with no readable field adds nothing, so the values after it move up one place.
    if (Behaviour* b = source.get())
        for (const std::string& name : fields)
            if (const FieldInfo* f = b->typeInfo().field(name); f && f->get) values.push_back(f->get(*b));
    return values;
}

std::string ValueDisplay::wordsFor(const std::vector<Value>& values) const {
    if (!words.empty()) {
        double d = 0;
        if (values.empty() || !numberOf(values.front(), d)) return {};
        const long long i = std::llround(d);
        // Zero is the first word; with two words, a value of 2 or -1 gives an empty string.
        return i >= 0 && i < static_cast<long long>(words.size()) ? words[size_t(i)] : std::string();
    }
    std::string out;
    size_t next = 0, at = 0;
    for (;;) {
        // Format "{} / {}" with 7 and 30 gives "7 / 30", and with 7 alone "7 / ". The search goes
        // on in the format, so a "{}" inside a value is not filled in.
        const size_t hole = format.find("{}", at);
        if (hole == std::string::npos) break;
        out += format.substr(at, hole - at);
        if (next < values.size()) out += shown(values[next++]);
        at = hole + 2;
    }
    return out + format.substr(at);
}

void ValueDisplay::onFrame() {
    const std::vector<Value> values = read();
    if (shownAt >= 0 || !shownFor.empty()) {
        double d = -1;
        // shownFor decides alone when both markers are set, and with no value read the widgets are
        // hidden.
        const bool on = !values.empty() && (shownFor.empty() ? numberOf(values.front(), d) && std::llround(d) == shownAt
                                                             : shown(values.front()) == shownFor);
        if (Text* t = text.get(); t && t->enabled() != on) t->setEnabled(on);
        if (Image* i = image.get(); i && i->enabled() != on) i->setEnabled(on);
    }
    if (Text* t = text.get()) {
        std::string s = wordsFor(values);
        if (s != t->text) t->setText(std::move(s));
    }
    Image* i = image.get();
    // Without a value the image keeps its last fill and sprite, while the words above have already
    // been rewritten.
    if (!i || values.empty()) return;
    double d = 0;
    if (!numberOf(values.front(), d)) return;
    // A value of 30 over a fillMax of 120 fills 0.25; the setter clamps anything beyond a full
    // bar.
    if (fillMax > 0.f) i->setFillAmount(float(d / fillMax));
    if (!sprites.empty()) {
        const long long k = std::llround(d);
        // An index out of range or an empty entry leaves the current sprite in place.
        if (k >= 0 && k < static_cast<long long>(sprites.size()) && sprites[size_t(k)]) i->setSprite(sprites[size_t(k)]);
    }
}

}  // namespace vm
