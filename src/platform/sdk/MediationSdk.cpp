/*
 * Formats an impression as one log line, leaving out allData and writing "none" where no revenue
 * was reported.
 */
#include "platform/sdk/MediationSdk.h"

#include <fmt/format.h>

namespace vm {

std::string ImpressionData::toString() const {
    return fmt::format("adNetwork: {}, adUnit: {}, placement: {}, country: {}, instanceName: {}, revenue: {}",
                       adNetwork, adUnit, placement, country, instanceName,
                       revenue ? fmt::format("{}", *revenue) : std::string("none"));
}

}  // namespace vm
