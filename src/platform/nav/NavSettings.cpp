#include "platform/nav/NavSettings.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(NavSettings)
void NavSettings::describe(TypeBuilder<NavSettings>& t) {
    t.field("agentRadius", &NavSettings::agentRadius)
        .field("agentHeight", &NavSettings::agentHeight)
        .field("agentMaxClimb", &NavSettings::agentMaxClimb)
        .field("agentMaxSlope", &NavSettings::agentMaxSlope)
        .field("cellSize", &NavSettings::cellSize)
        .field("cellHeight", &NavSettings::cellHeight)
        .field("neighbourRangeRadii", &NavSettings::neighbourRangeRadii);
}

}  // namespace vm
