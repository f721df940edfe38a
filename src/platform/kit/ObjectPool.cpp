/*
 * Recycles scene objects per template. A request prefers a resting copy made from the same
 * template and instantiates a new one only when there is none; a returned copy is parked inactive
 * under the pool, where a later request can find it.
 */
#include "platform/kit/ObjectPool.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(ObjectPool)
void ObjectPool::describe(TypeBuilder<ObjectPool>&) {}

SceneObject& ObjectPool::take(const SceneObject& templ, Placement* parent) {
    // Copies destroyed elsewhere leave empty references; dropping them first lets the loop use
    // each object unchecked.
    std::erase_if(entries_, [](const Entry& e) { return !e.object; });
    for (Entry& e : entries_)
        if (e.templ.get() == &templ && !e.object->activeSelf() && e.object->node().parent() == &node()) {
            e.object->node().setParent(parent, false);
            e.object->setActive(true);
            return *e.object;
        }
    SceneObject& copy = engine().instantiate(templ, parent);
    entries_.push_back({Ref<SceneObject>(const_cast<SceneObject*>(&templ)), Ref<SceneObject>(&copy)});
    return copy;
}

void ObjectPool::give(SceneObject& obj) {
    // Both steps matter to take, which hands out a copy only if it is inactive and directly under
    // the pool.
    obj.node().setParent(&node());
    obj.setActive(false);
}

size_t ObjectPool::restingCount() const {
    size_t n = 0;
    for (const Entry& e : entries_) n += e.object && !e.object->activeSelf();
    return n;
}

ObjectPool* ObjectPool::find(const Engine& engine) { return engine.findFirst<ObjectPool>(); }

}  // namespace vm
