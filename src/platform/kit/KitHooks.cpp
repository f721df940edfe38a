#include "platform/kit/KitHooks.h"

namespace vm {

KitHooks& KitHooks::of(const Engine& engine) {
    if (KitHooks* installed = engine.service<KitHooks>()) return *installed;
    static KitHooks kitDefaults;  // stateless: every hook leaves the kit's behaviour unchanged
    return kitDefaults;
}

}  // namespace vm
