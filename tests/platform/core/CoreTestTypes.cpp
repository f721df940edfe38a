/*
 * Registers the two test behaviours and describes Probe's fields and methods, whose names here are
 * the ones that delayed calls and cancellations use.
 */
#include "CoreTestTypes.h"

namespace vm {

VM_REGISTER(Probe)
void Probe::describe(TypeBuilder<Probe>& t) {
    t.field("value", &Probe::value).range(-1000000, 1000000)
        .field("target", &Probe::target)
        .field("partner", &Probe::partner)
        .field("list", &Probe::list)
        .method("Ping", &Probe::Ping)
        .method("StopPinging", &Probe::StopPinging)
        .method("SetValue", &Probe::SetValue);
}

VM_REGISTER(Ticker)
void Ticker::describe(TypeBuilder<Ticker>&) {}

}  // namespace vm
