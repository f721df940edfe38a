// The behaviours' lifecycle (creation, enable, disable, the engine's lists of them) and destruction:
// deferred, delayed and immediate, of objects and of single behaviours.
#include "platform/core/Engine.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/EngineInternal.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

using namespace engine_detail;

// ---- lifecycle ---------------------------------------------------------------------------------

void Engine::registerBehaviour(Behaviour& b) {
    // Objects draw from the same counter in newObject, so one sequence orders both. Appending here
    // is what keeps the per-type lookup lists in creation order.
    b.creationOrder_ = nextOrder_++;
    allBehaviours_.push_back(&b);
}

void Engine::wake(SceneObject& o) {
    // Loops by index and tests the state again on each pass, because a creation or enable step can
    // add behaviours, deactivate the object or destroy it. The creation step runs once even for a
    // disabled behaviour; only the enable step depends on enabled_.
    for (size_t i = 0; i < o.behaviours_.size(); ++i) {
        if (!o.activeInHierarchy_ || o.destroying_) return;
        Behaviour* b = o.behaviours_[i].get();
        if (b->destroying_) continue;
        if (!b->created_) {
            b->created_ = true;
            guarded(*b, "creation", [&] { b->onCreated(); });
            if (!o.activeInHierarchy_ || o.destroying_) return;
            if (i >= o.behaviours_.size() || o.behaviours_[i].get() != b) continue;
        }
        if (b->enabled_ && !b->live_ && !b->destroying_) enableBehaviour(*b);
    }
}

void Engine::wakeTree(SceneObject& root) {
    if (!root.activeInHierarchy_ || root.destroying_) return;
    wake(root);
    // Walks a copy of the child list, so steps that add or move children do not disturb the loop.
    std::vector<Placement*> kids = root.node().children();
    for (Placement* c : kids) wakeTree(c->object());
}

void Engine::sleep(SceneObject& o) {
    for (size_t i = 0; i < o.behaviours_.size(); ++i) {
        Behaviour* b = o.behaviours_[i].get();
        if (b->live_) disableBehaviour(*b);
    }
    // Deactivation stops the routines of every behaviour on the object.
    for (size_t i = 0; i < o.behaviours_.size(); ++i) scheduler_.stopAll(*o.behaviours_[i]);
}

void Engine::enableBehaviour(Behaviour& b) {
    if (b.live_ || b.destroying_) return;
    SceneObject& o = b.object();
    if (!o.activeInHierarchy_ || o.isTemplate_) return;
    if (!b.created_) {
        b.created_ = true;
        guarded(b, "creation", [&] { b.onCreated(); });
        // The creation step may have deactivated the object, or disabled or destroyed this
        // behaviour; then it must not go live.
        if (!o.activeInHierarchy_ || b.destroying_ || !b.enabled_) return;
    }
    // Set before the step runs, so a nested enable from onEnabled returns at the first check.
    b.live_ = true;
    // A behaviour that has not had its first frame stays out of the lists and goes through
    // firstFrameQueue_ below. The pending mark keeps it from being queued twice when it is
    // disabled and enabled again before that frame.
    if (b.started_) addToLists(b);
    guarded(b, "enable", [&] { b.onEnabled(); });
    if (b.live_ && !b.started_ && !b.firstFramePending_) {
        b.firstFramePending_ = true;
        firstFrameQueue_.push_back(Ref<Behaviour>(&b));
    }
}

void Engine::disableBehaviour(Behaviour& b) {
    if (!b.live_) return;
    b.live_ = false;
    removeFromLists(b);
    guarded(b, "disable", [&] { b.onDisabled(); });
}

void Engine::addToLists(Behaviour& b) {
    if ((b.hooks_ & Behaviour::kFrameHook) && b.frameSlot_ < 0) {
        // The slot is the behaviour's index in the list, -1 when absent: joining a list of 5 gives
        // slot 5.
        b.frameSlot_ = int32_t(frameList_.size());
        frameList_.push_back(&b);
    }
    if ((b.hooks_ & Behaviour::kFixedHook) && b.fixedSlot_ < 0) {
        b.fixedSlot_ = int32_t(fixedList_.size());
        fixedList_.push_back(&b);
    }
}

void Engine::removeFromLists(Behaviour& b) {
    if (b.frameSlot_ >= 0) {
        // Leaves a null instead of erasing, so the other behaviours' slots stay right and a loop
        // over the list is not shifted. Readers must skip nulls.
        frameList_[size_t(b.frameSlot_)] = nullptr;
        b.frameSlot_ = -1;
        listsHaveHoles_ = true;
    }
    if (b.fixedSlot_ >= 0) {
        fixedList_[size_t(b.fixedSlot_)] = nullptr;
        b.fixedSlot_ = -1;
        listsHaveHoles_ = true;
    }
}

void Engine::destroy(SceneObject& object, double delaySeconds) {
    if (object.destroying_) return;
    if (delaySeconds > 0.0) {
        // Due in scaled game time: a delay of 2 asked at 10 s falls due at 12 s. The object is not
        // marked pending, so a later call without delay can still destroy it sooner.
        delayedDestroys_.push_back({time_.gameTime + delaySeconds, Ref<SceneObject>(&object), {}});
        return;
    }
    if (object.pendingDestroy_) return;
    object.pendingDestroy_ = true;
    destroyQueue_.emplace_back(&object);
}

void Engine::destroy(Behaviour& behaviour, double delaySeconds) {
    if (behaviour.destroying_) return;
    if (delaySeconds > 0.0) {
        delayedDestroys_.push_back({time_.gameTime + delaySeconds, {}, Ref<Behaviour>(&behaviour)});
        return;
    }
    destroyBehaviourQueue_.emplace_back(&behaviour);
}

void Engine::destroyTree(SceneObject& root) {
    std::vector<SceneObject*> tree;
    collectTree(root, tree);
    for (SceneObject* o : tree) {
        // The whole tree is marked before any step runs, so lookups skip it and enableBehaviour
        // refuses its behaviours while the steps execute.
        o->destroying_ = true;
        for (auto& b : o->behaviours_) b->destroying_ = true;
    }
    // Disable steps first, then destroyed steps, both top-down.
    for (SceneObject* o : tree) {
        o->activeInHierarchy_ = false;
        for (size_t i = 0; i < o->behaviours_.size(); ++i)
            if (o->behaviours_[i]->live_) disableBehaviour(*o->behaviours_[i]);
    }
    for (SceneObject* o : tree)
        for (size_t i = 0; i < o->behaviours_.size(); ++i) {
            Behaviour* b = o->behaviours_[i].get();
            // A behaviour that never had its creation step gets no destroyed step.
            if (b->created_) guarded(*b, "destroyed", [&] { b->onDestroyed(); });
        }
    for (SceneObject* o : tree) {
        for (auto& b : o->behaviours_) {
            // Done after all the steps, which may themselves have started routines or joined
            // lists.
            scheduler_.stopAll(*b);
            scheduler_.cancelAll(*b);
            removeFromLists(*b);
            b->markDead();
        }
        o->markDead();
    }
    if (Placement* p = root.node_.parent_) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &root.node_), sib.end());
        root.node_.parent_ = nullptr;
    }
    // Must follow markDead: entries are dropped when their reference reads null.
    for (auto it = resources_.begin(); it != resources_.end();) {
        if (!it->second) it = resources_.erase(it);
        else ++it;
    }
    for (SceneObject* o : tree) {
        const size_t idx = o->ownedSlot_;
        // Skips an object that no longer sits in its recorded slot. Otherwise the last entry fills
        // the gap: removing slot 3 of 10 moves slot 9 there, sets its ownedSlot_ to 3 and leaves
        // 9. So owned_ is not in creation order.
        if (idx >= owned_.size() || owned_[idx].get() != o) continue;
        o->ownedSlot_ = ~uint32_t(0);
        graveyard_.push_back(std::move(owned_[idx]));
        if (idx + 1 != owned_.size()) {
            owned_[idx] = std::move(owned_.back());
            owned_[idx]->ownedSlot_ = uint32_t(idx);
        }
        owned_.pop_back();
    }
    listsHaveHoles_ = true;
}

void Engine::destroyImmediate(SceneObject& object) {
    if (object.destroying_ || !object.isAlive()) return;
    destroyTree(object);
}

void Engine::destroyImmediate(Behaviour& b) {
    if (b.destroying_ || !b.isAlive()) return;
    b.destroying_ = true;
    if (b.live_) disableBehaviour(b);
    if (b.created_) guarded(b, "destroyed", [&] { b.onDestroyed(); });
    scheduler_.stopAll(b);
    scheduler_.cancelAll(b);
    removeFromLists(b);
    b.markDead();
    auto& list = b.object_->behaviours_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &b) {
            // Kept in the graveyard rather than freed, since the call may come from one of this
            // behaviour's own steps.
            behaviourGraveyard_.push_back(std::move(*it));
            list.erase(it);
            break;
        }
    listsHaveHoles_ = true;
}

}  // namespace vm
