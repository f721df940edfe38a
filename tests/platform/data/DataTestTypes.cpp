/*
 * Describes two behaviour types to the type registry under string names, and has the probe note,
 * in its creation step, what was already in place by then.
 */
#include "DataTestTypes.h"

namespace vm::datatest {

VM_REGISTER(DataPeer)
void DataPeer::describe(TypeBuilder<DataPeer>& t) { t.field("rank", &DataPeer::rank).range(-1000000, 1000000); }

VM_REGISTER(DataProbe)
void DataProbe::describe(TypeBuilder<DataProbe>& t) {
    // Each range, and the closing templateOnly, qualifies the entry just before it, so keep them
    // together when adding entries. The mask's limits are those of a signed 32-bit integer, so a
    // mask with the top bit set, negative as an int, still fits. callCount is worked out at each
    // read: after Ping and TakeInt it gives 2.
    t.field("flag", &DataProbe::flag)
        .field("count", &DataProbe::count).range(-1000000, 1000000)
        .field("speed", &DataProbe::speed).range(-1000000, 1000000)
        .field("label", &DataProbe::label)
        .field("size", &DataProbe::size)
        .field("offset", &DataProbe::offset)
        .field("turn", &DataProbe::turn)
        .field("tint", &DataProbe::tint)
        .field("mood", &DataProbe::mood).range(-1000000, 1000000)
        .field("mask", &DataProbe::mask).range(-2147483648, 2147483647)
        .field("target", &DataProbe::target)
        .field("partner", &DataProbe::partner)
        .field("peer", &DataProbe::peer)
        .field("clip", &DataProbe::clip)
        .field("icon", &DataProbe::icon)
        .field("numbers", &DataProbe::numbers).range(-1000000, 1000000)
        .field("points", &DataProbe::points)
        .field("targets", &DataProbe::targets)
        .state("createdCount", &DataProbe::createdCount)
        .state("callCount", [](const DataProbe& p) { return int(p.calls.size()); })
        .method("Ping", &DataProbe::Ping)
        .method("TakeInt", &DataProbe::TakeInt)
        .method("TakeFloat", &DataProbe::TakeFloat)
        .method("TakeString", &DataProbe::TakeString)
        .method("TakeBool", &DataProbe::TakeBool)
        .method("TakeObject", &DataProbe::TakeObject)
        .method("TakePeer", &DataProbe::TakePeer)
        .method("CopyOf", &DataProbe::CopyOf)
        .templateOnly();
}

// Counts up rather than setting 1, so a repeated creation step shows as 2. Both flags are
// snapshots: a target assigned later leaves targetSetAtCreation false, and a scene without an
// object named "Last" leaves the other false.
void DataProbe::onCreated() {
    ++createdCount;
    targetSetAtCreation = bool(target);
    // Every object of the scene exists before the first creation step.
    sawAllObjectsAtCreation = engine().find("Last") != nullptr;
}

}  // namespace vm::datatest
