#include "platform/sdk/SdkOutput.h"

#include "platform/core/Engine.h"

namespace vm {

void writeSdkLine(Engine& /*engine*/, std::string_view /*file*/, std::string_view /*jsonLine*/) {}

}  // namespace vm
