/*
 * Registers the scene's navigation settings with the type registry and describes their fields by
 * name, with limits on the values.
 */
#include "platform/nav/NavSettings.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(NavSettings)
void NavSettings::describe(TypeBuilder<NavSettings>& t) {
    // neighbourRangeRadii has no limit here; Navigation::rebuild() raises a negative value to
    // zero.
    t.field("agentRadius", &NavSettings::agentRadius).atLeast(0)
        .field("agentHeight", &NavSettings::agentHeight).positive()
        .field("agentMaxClimb", &NavSettings::agentMaxClimb).atLeast(0)
        .field("agentMaxSlope", &NavSettings::agentMaxSlope).range(0, 90)
        .field("cellSize", &NavSettings::cellSize).positive()
        .field("cellHeight", &NavSettings::cellHeight).positive()
        .field("neighbourRangeRadii", &NavSettings::neighbourRangeRadii);
}

}  // namespace vm
