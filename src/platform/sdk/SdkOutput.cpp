/*
 * Forwards one finished line to the engine's OutputFiles service, looked up on each call.
 */
#include "platform/sdk/SdkOutput.h"

#include "platform/core/Engine.h"
#include "platform/data/OutputFiles.h"

namespace vm {

void writeSdkLine(Engine& engine, std::string_view file, std::string_view jsonLine) {
    if (auto* out = engine.service<OutputFiles>()) out->appendLine(file, jsonLine);
}

}  // namespace vm
