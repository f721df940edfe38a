// Every number that data may give a behaviour has a range: a scene, a template override or a
// session script's `set` can never put a count below zero, an interval at zero or a speed at 3e38
// into the game, however the field is used. A field added without one fails here, by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/TypeRegistry.h"

namespace vm {
namespace {

bool isNumber(ValueKind k) { return k == ValueKind::Int || k == ValueKind::Float; }

TEST(FieldRanges, EveryNumberDataMayGiveHasBothEnds) {
    std::vector<std::string> open;
    for (const TypeInfo* type : TypeRegistry::global().all())
        for (const FieldInfo& f : type->fields) {
            const bool numeric = isNumber(f.kind) || (f.kind == ValueKind::Array && isNumber(f.elementKind));
            if (!numeric || f.readOnly) continue;
            if (!f.min || !f.max) open.push_back(type->name + "." + f.name + (f.min ? " (no upper end)" : f.max ? " (no lower end)" : ""));
        }
    std::string list;
    for (const auto& n : open) list += "\n  " + n;
    EXPECT_TRUE(open.empty()) << open.size() << " numeric fields take any number from data:" << list;
}

}  // namespace
}  // namespace vm
