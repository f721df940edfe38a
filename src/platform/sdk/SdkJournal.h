#pragma once
// The journal of what the game told each SDK: one record per call the game made into a simulator
// (initialisation, the consent flag, loads, shows, events with their parameters, reports), in call
// order, written as one line of sdk.jsonl:
//   {"time": 0.517, "real": 0.517, "sdk": "mediation", "call": "setConsent", "args": [true]}
// time is the engine's game time in seconds (3 decimals), as in the other outputs; a call from
// another thread takes the game time of the frame under way. args are the call's arguments in
// order (strings, numbers, booleans, null, lists); doubles are written round-trip exact. Queries of
// the SDK's state (is an ad ready?) are not calls that tell it anything and are not recorded.
//
// Every simulator records into the same journal, so the order of calls across SDKs ("consent
// before initialisation", "no app-open request without consent") is visible from outside:
//
//   journalSdkCall(engine_, "mediation", "setConsent", {consent});
//
// Safe from any thread.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"
#include "platform/data/OutputFiles.h"

namespace vm {

struct SdkCall {
    double time = 0.0;  // engine game time, seconds
    std::string sdk;    // the simulator's role: "mediation", "analytics", "attribution", ...
    std::string call;   // the SDK operation the game called, e.g. "init", "showRewardedVideo"
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    double real = 0.0;  // engine real (unscaled) time, seconds
};

class SdkJournal : public Service {
public:
    static constexpr std::string_view kFile = OutputFiles::kSdk;

    explicit SdkJournal(Engine& engine);

    /// Records one call and writes its line when the run has an output folder.
    void record(std::string_view sdk, std::string_view call, nlohmann::ordered_json args = nlohmann::ordered_json::array());
    /// A copy of every record so far, in call order.
    std::vector<SdkCall> calls() const;
    /// The records of one SDK, as "call(args)" texts such as "setConsent(true)", for tests and checks.
    std::vector<std::string> callsOf(std::string_view sdk) const;

    /// The line of sdk.jsonl for a record (without the line break).
    static std::string jsonLine(const SdkCall& call);

    void onInput() override {
        std::lock_guard lock(clockMutex_);
        frameClock_ = {engine_.gameTime(), engine_.realTime()};
    }

private:
    Engine& engine_;
    const std::thread::id mainThread_;
    mutable std::mutex clockMutex_;
    std::pair<double, double> frameClock_{0.0, 0.0};  // the frame's game and real time, read together
    mutable std::mutex mutex_;
    std::vector<SdkCall> calls_;
};

/// Records into the engine's journal when one is installed; otherwise does nothing.
void journalSdkCall(Engine& engine, std::string_view sdk, std::string_view call,
                    nlohmann::ordered_json args = nlohmann::ordered_json::array());

}  // namespace vm
