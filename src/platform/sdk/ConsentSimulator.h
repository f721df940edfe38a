#pragma once
// A stand-in for the consent SDK, deterministic per script.
//
// Threads: every callback is raised on the SDK worker thread (SdkThreads). Latencies count real
// (unscaled) seconds. State is guarded by a lock.
//
// Configuration (session script, `{"sdk": {"consent": {...}}}`), every key optional:
//   required true             the player is where the consent form is required (false: not required)
//   answer "agree"            the player's answer on the form: "agree" or "decline"
//   updateError ""            a non-empty message makes the information refresh fail with it
//   formError ""              a non-empty message makes loading the form fail with it
//   updateSeconds 0.3         real seconds the information refresh takes
//   formSeconds 2.0           real seconds from loading the form to the player's answer
// Every call of the game (the refresh, the form) is a record of the SDK journal (sdk.jsonl).
// Ads may be requested once the player agreed, or when no form is required.
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/data/ConfigurableService.h"
#include "platform/sdk/ConsentSdk.h"

namespace vm {

class SdkThreads;

struct ConsentConfig {
    bool required = true;
    bool agree = true;
    std::string updateError;
    std::string formError;
    double updateSeconds = 0.3;
    double formSeconds = 2.0;
};

class ConsentSimulator : public ConsentSdk, public ConfigurableService {
public:
    ConsentSimulator(Engine& engine, SdkThreads& threads);

    static constexpr std::string_view kRole = "consent";
    std::string_view role() const override { return kRole; }
    bool configure(const nlohmann::json& settings, std::string& why) override;

    void requestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentCallback callback) override;
    void loadAndShowConsentFormIfRequired(ConsentCallback callback) override;
    ConsentStatus consentStatus() const override;
    bool canRequestAds() const override;

    /// How many times the form was put on screen.
    int formsShown() const;

private:
    Engine& engine_;
    SdkThreads& threads_;
    mutable std::mutex mutex_;
    ConsentConfig config_;
    ConsentStatus status_ = ConsentStatus::Unknown;
    bool agreed_ = false;
    int formsShown_ = 0;
};

}  // namespace vm
