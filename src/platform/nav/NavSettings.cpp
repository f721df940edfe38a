/*
 * Ties the scene's navigation settings to the type registry by registering the class and
 * describing its fields under their names. Agent height and both cell sizes are declared positive,
 * while the other fields may be zero.
 */
#include "platform/nav/NavSettings.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(NavSettings)
void NavSettings::describe(TypeBuilder<NavSettings>& t) {
    t.field("agentRadius", &NavSettings::agentRadius).range(0, 100)
        .field("agentHeight", &NavSettings::agentHeight).positive(100)
        .field("agentMaxClimb", &NavSettings::agentMaxClimb).range(0, 100)
        .field("agentMaxSlope", &NavSettings::agentMaxSlope).range(0, 90)
        .field("cellSize", &NavSettings::cellSize).positive(10)
        .field("cellHeight", &NavSettings::cellHeight).positive(10)
        .field("neighbourRangeRadii", &NavSettings::neighbourRangeRadii).range(0, 100);
}

}  // namespace vm
