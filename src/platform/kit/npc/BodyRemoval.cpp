/*
 * Destroys a dead body a set time after its first frame.
 */
#include "platform/kit/npc/BodyRemoval.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(BodyRemoval)
void BodyRemoval::describe(TypeBuilder<BodyRemoval>& t) {
    t.field("bodyStayTime", &BodyRemoval::bodyStayTime).range(0, 86400)
        .field("liveObject", &BodyRemoval::liveObject)
        .method("RemoveBody", &BodyRemoval::RemoveBody);
}

void BodyRemoval::onFirstFrame() {
    // The time is read once here, so later changes to bodyStayTime have no effect.
    if (bodyStayTime > 0.f) callLater("RemoveBody", bodyStayTime);
}

// Destroys from the root, wherever the component sits.
void BodyRemoval::RemoveBody() { engine().destroy(node().root().object()); }

}  // namespace vm
