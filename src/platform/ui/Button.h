#pragma once
// A pressable widget. Its click actions are data: each binding names a target behaviour (or a scene
// object), one of the target's registered methods, and the argument to pass. Code may add listeners
// too; they run after the bindings, and gates, which run before them and may take the press for
// themselves (a locked button offers its unlock instead of doing what it is bound to).
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/TypeRegistry.h"
#include "platform/core/Value.h"

namespace vm {

class Image;

/// One click action as the scene data describes it.
struct ClickBinding {
    /// The behaviour whose registered method runs.
    Ref<Behaviour> target;
    /// Name of a method in the target type's registry description.
    std::string method;
    /// The argument passed to the method: none, int, float, string, bool, an object or a component
    /// reference (or another registry value such as an audio clip).
    Value argument;
    /// Instead of a behaviour, a scene object; its only bindable operation is "SetActive" (bool).
    Ref<SceneObject> targetObject;
};

/// A binding travels through the registry (template copies, data) as the array
/// [target component or none, method name, argument, target object or none].
template <>
struct ValueTraits<ClickBinding> {
    static constexpr ValueKind kind = ValueKind::Array;
    static Value to(const ClickBinding& b);
    static bool from(const Value& v, ClickBinding& out, std::string& why);
};
/// Bindings hold references: template copies remap those that point inside the template.
template <>
inline constexpr bool kMayHoldRefs<ClickBinding> = true;

class Button : public Behaviour {
    VM_BEHAVIOUR(Button, Behaviour)

public:
    /// A non-interactable button ignores presses.
    bool interactable = true;
    /// Click actions in the order the scene lists them; filled by the scene loader.
    std::vector<ClickBinding> onClick;

    /// A press of the button: nothing when it is not interactable or not active and enabled, nor when
    /// a gate takes it; otherwise runs every binding, then every code listener.
    void click();
    /// Runs the click actions as a press would, whatever the interactable flag and the active state
    /// (for code that "runs the button's click actions" itself).
    void runClickActions();
    /// Adds a code listener, run after the bindings on every click.
    void addListener(std::function<void()> listener);
    void removeAllListeners() { listeners_.clear(); }
    /// Adds a gate owned by `owner`: before a press's actions run, each gate of a live owner is asked
    /// in turn; one that returns false has taken the press, and nothing else runs. Gates do not
    /// apply to runClickActions.
    void addPressGate(Behaviour& owner, std::function<bool()> gate);
    /// Removes the gates `owner` added.
    void removePressGates(const Behaviour& owner);
    size_t pressGateCount() const { return gates_.size(); }
    void setInteractable(bool on) { interactable = on; }
    size_t listenerCount() const { return listeners_.size(); }

    /// The image on the same scene object (the button's picture), or null.
    Image* image() const;

    /// Checks that a binding can run: the target exists, names a registered method, and the
    /// argument fits the method's parameter. On failure `why` says what is wrong.
    static bool validate(const ClickBinding& binding, std::string& why);

private:
    struct PressGate {
        Ref<Behaviour> owner;
        std::function<bool()> allows;
    };
    std::vector<std::function<void()>> listeners_;
    std::vector<PressGate> gates_;
};

}  // namespace vm
