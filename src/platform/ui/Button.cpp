/*
 * Runs a button's click actions and checks beforehand whether a binding can run. A press enters
 * through click(), which asks the gates in turn and then hands over to runClickActions(), where
 * the bindings run first and the code listeners after them. validate() looks methods up in the
 * same type registry as the run does, so the two agree on which names exist. Any of these
 * callbacks may change the button's lists or destroy the button, so each loop walks a copy and
 * tests a reference to the button before it goes on.
 */
#include "platform/ui/Button.h"

#include <fmt/format.h>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(Button)
void Button::describe(TypeBuilder<Button>& t) {
    t.field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .method("Click", &Button::click)
        .method("SetInteractable", &Button::setInteractable);
}

Value ValueTraits<ClickBinding>::to(const ClickBinding& b) {
    // Writes all four elements, empty references included. The argument goes in as it is, being a
    // Value already.
    return Value(ValueArray{Value(b.target), Value(b.method), b.argument, Value(b.targetObject)});
}

bool ValueTraits<ClickBinding>::from(const Value& v, ClickBinding& out, std::string& why) {
    auto a = v.as<ValueArray>();
    // Target and method are required; the argument and the object may be left off the end, so two
    // to four elements are accepted.
    if (!a || a->size() < 2 || a->size() > 4) {
        why = "a click binding is [target, method, argument, object]";
        return false;
    }
    // Filled as a local, so that a failure part of the way through leaves `out` as it was.
    ClickBinding b;
    const Value& target = (*a)[0];
    // None is a valid target and leaves the reference empty, as a binding to a scene object needs.
    // Any other value that is not a component is an error.
    if (auto r = target.as<Ref<Behaviour>>()) b.target = *r;
    else if (target.kind() != ValueKind::None) {
        why = std::string("click binding target: expected component, got ") + kindName(target.kind());
        return false;
    }
    auto m = (*a)[1].as<std::string>();
    if (!m) {
        why = std::string("click binding method: expected string, got ") + kindName((*a)[1].kind());
        return false;
    }
    b.method = *m;
    if (a->size() > 2) b.argument = (*a)[2];
    if (a->size() > 3) {
        const Value& obj = (*a)[3];
        if (auto r = obj.as<Ref<SceneObject>>()) b.targetObject = *r;
        else if (obj.kind() != ValueKind::None) {
            why = std::string("click binding object: expected object, got ") + kindName(obj.kind());
            return false;
        }
    }
    out = std::move(b);
    return true;
}

namespace {

// Shared by validate() and runClickActions(), so that the operation checked is the operation run.
constexpr const char* kSetActive = "SetActive";

/// Whether `arg` can be passed where a method takes `want` (of component type `type`).
bool argumentFits(ValueKind want, const TypeInfo* type, const Value& arg, std::string& why) {
    const ValueKind got = arg.kind();
    // Sets `why` and returns false, which lets a case read as "fits || fail()". The text starts
    // with "takes" because validate() puts the type and method name in front of it.
    auto fail = [&](std::string_view detail = {}) {
        why = detail.empty() ? fmt::format("takes {}, the binding passes {}", kindName(want), kindName(got))
                             : std::string(detail);
        return false;
    };
    switch (want) {
        case ValueKind::None:
            return got == ValueKind::None || fail("takes no argument, the binding passes " + std::string(kindName(got)));
        case ValueKind::Float:
            // An int may stand in for a float, but not the other way round: a method that takes an
            // int falls to the default case, which wants the exact kind.
            return got == ValueKind::Float || got == ValueKind::Int || fail();
        case ValueKind::Object:
            return got == ValueKind::Object || got == ValueKind::None || fail();
        case ValueKind::Clip:
        case ValueKind::Sprite:
            return got == want || got == ValueKind::None || fail();
        case ValueKind::Component: {
            if (got == ValueKind::None) return true;
            if (auto r = arg.as<Ref<Behaviour>>()) {
                // The type can be compared only when the reference is live and the wanted type is
                // known; otherwise the argument passes.
                if (!r->get() || !type || r->get()->typeInfo().isA(*type)) return true;
                return fail(fmt::format("takes {}, the binding passes {}", type->name, r->get()->typeInfo().name));
            }
            if (auto r = arg.as<Ref<SceneObject>>()) {
                if (!r->get() || !type) return true;
                // A scene object is accepted for a component parameter when at least one of its
                // behaviours is of the wanted type.
                for (auto& b : r->get()->behaviours())
                    if (b->typeInfo().isA(*type)) return true;
                return fail(fmt::format("takes {}, object '{}' has none", type->name, r->get()->name()));
            }
            return fail();
        }
        default:
            return got == want || fail();
    }
}

}  // namespace

bool Button::validate(const ClickBinding& binding, std::string& why) {
    if (binding.method.empty()) {
        why = "the binding names no method";
        return false;
    }
    // A live behaviour wins over targetObject, in the same order as in runClickActions(), so the
    // check covers the branch that would run.
    if (Behaviour* target = binding.target.get()) {
        const MethodInfo* m = target->typeInfo().method(binding.method);
        if (!m) {
            why = fmt::format("{} has no bindable method '{}'", target->typeInfo().name, binding.method);
            return false;
        }
        if (!argumentFits(m->arg, m->argComponentType(), binding.argument, why)) {
            // `why` is read and written here: argumentFits() left the second half of the sentence
            // in it, and the new string is complete before it is assigned.
            why = fmt::format("{}.{} {}", target->typeInfo().name, binding.method, why);
            return false;
        }
        return true;
    }
    if (binding.targetObject) {
        if (binding.method != kSetActive) {
            why = fmt::format("a scene object has no bindable operation '{}' (only {})", binding.method, kSetActive);
            return false;
        }
        // The run reads the argument with as<bool>() and skips the call when that yields nothing,
        // so a wrong kind has to be reported here.
        if (binding.argument.kind() != ValueKind::Bool) {
            why = fmt::format("{} takes bool, the binding passes {}", kSetActive, kindName(binding.argument.kind()));
            return false;
        }
        return true;
    }
    // Reached only when neither reference leads to a live object; this tells a target that has
    // gone from one that was never set.
    why = binding.target.wasDestroyed() || binding.targetObject.wasDestroyed() ? "the binding's target was destroyed"
                                                                               : "the binding has no target";
    return false;
}

void Button::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    Ref<Button> self(this);
    const std::vector<PressGate> gates = gates_;  // a gate may add or remove gates while it runs
    for (const PressGate& g : gates) {
        // A gate whose owner has gone does not hold the press back. The test comes at each gate's
        // turn, so it also catches an owner destroyed by an earlier gate of the same press.
        if (!g.owner) continue;
        bool allows = true;
        try {
            allows = g.allows();
        } catch (const std::exception& e) {
            logError(fmt::format("press gate on '{}' failed: {}", name(), e.what()));
            allows = false;  // a gate that cannot answer keeps what it guards shut
        }
        // With three gates of which the second refuses, the third is not asked and no action runs.
        if (!allows || !self) return;
    }
    runClickActions();
}

void Button::addPressGate(Behaviour& owner, std::function<bool()> gate) {
    // An empty function is dropped, because calling it would throw and click() would take that as
    // a refusal.
    if (gate) gates_.push_back({Ref<Behaviour>(&owner), std::move(gate)});
}

void Button::removePressGates(const Behaviour& owner) {
    // Gates whose owner no longer exists go too, whoever the caller is; until then
    // pressGateCount() still counts them.
    std::erase_if(gates_, [&](const PressGate& g) { return !g.owner || g.owner.get() == &owner; });
}

void Button::runClickActions() {
    Ref<Button> self(this);
    // A copy: an action may change this list (or destroy the button) while it runs.
    const std::vector<ClickBinding> bindings = onClick;
    for (const ClickBinding& b : bindings) {
        try {
            // The target is resolved at the binding's own turn, so one destroyed by an earlier
            // action is not called.
            if (Behaviour* target = b.target.get()) {
                if (const MethodInfo* m = target->typeInfo().method(b.method)) m->invoke(*target, b.argument);
                else logError(fmt::format("click on '{}': {} has no method '{}'", name(), target->typeInfo().name, b.method));
            } else if (SceneObject* o = b.targetObject.get()) {
                if (b.method == kSetActive)
                    if (auto on = b.argument.as<bool>()) o->setActive(*on);
            }
        } catch (const std::exception& e) {
            // The failure ends this action only; the bindings and listeners after it still run.
            logError(fmt::format("click action {} on '{}' failed: {}", b.method, name(), e.what()));
        }
        if (!self) return;
    }
    // Copied after the bindings have run, so a listener added by a binding runs on this same
    // click, while one added by a listener waits for the next.
    const auto listeners = listeners_;
    for (const auto& l : listeners) {
        try {
            l();
        } catch (const std::exception& e) {
            logError(fmt::format("click listener on '{}' failed: {}", name(), e.what()));
        }
        if (!self) return;
    }
}

void Button::addListener(std::function<void()> listener) {
    if (listener) listeners_.push_back(std::move(listener));
}

Image* Button::image() const { return object().get<Image>(); }

}  // namespace vm
