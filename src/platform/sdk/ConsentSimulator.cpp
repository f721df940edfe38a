/*
 * Plays the consent flow from configured answers: a refresh settles whether a form is required,
 * and the form turns a required consent into an obtained one. Both operations prepare their
 * outcome under the lock, then hand the rest to the SDK worker thread with a delay. mutex_ guards
 * the configuration and the consent state, and is released before the game's callback runs. The
 * form appears only if a finished refresh has left the status at Required, so the refresh has to
 * complete first.
 */
#include "platform/sdk/ConsentSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkThreads.h"
#include "platform/sdk/SimulatorSettings.h"

namespace vm {

namespace ss = sdk_settings;

const char* consentStatusName(ConsentStatus status) {
    switch (status) {
        case ConsentStatus::Unknown: return "UNKNOWN";
        case ConsentStatus::NotRequired: return "NOT_REQUIRED";
        case ConsentStatus::Required: return "REQUIRED";
        case ConsentStatus::Obtained: return "OBTAINED";
    }
    // Reached only for a value outside the enumeration.
    return "UNKNOWN";
}

namespace {
constexpr int kUpdateErrorCode = 1;
constexpr int kFormErrorCode = 2;
}  // namespace

ConsentSimulator::ConsentSimulator(Engine& engine, SdkThreads& threads) : engine_(engine), threads_(threads) {}

bool ConsentSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!ss::isSettingsObject(settings, "consent", why)) return false;
    // Held for the whole reading, so a worker callback sees either the old or the new
    // configuration, not a mixture.
    std::lock_guard lock(mutex_);
    ConsentConfig next = config_;
    for (const auto& [key, v] : settings.items()) {
        bool ok = true;
        if (key == "required") ok = ss::readBool(v, key, next.required, why);
        else if (key == "answer") {
            std::vector<std::string> a;
            ok = ss::readChoices(v, key, {"agree", "decline"}, a, why);
            if (ok && a.size() != 1) ok = false, why = "'answer' takes \"agree\" or \"decline\"";
            if (ok) next.agree = a[0] == "agree";
        } else if (key == "updateError") ok = ss::readString(v, key, next.updateError, why);
        else if (key == "formError") ok = ss::readString(v, key, next.formError, why);
        else if (key == "updateSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.updateSeconds, why);
        else if (key == "formSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.formSeconds, why);
        else {
            why = ss::unknownSetting("consent", key);
            ok = false;
        }
        if (!ok) return false;
    }
    config_ = std::move(next);
    return true;
}

void ConsentSimulator::requestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentCallback callback) {
    journalSdkCall(engine_, kRole, "requestConsentInfoUpdate", {parameters.tagForUnderAgeOfConsent});
    std::optional<FormError> error;
    double latency;
    {
        // Error and delay are fixed at the call, while config_.required is read when the refresh
        // ends; a configure in between can still change the resulting status.
        std::lock_guard lock(mutex_);
        if (!config_.updateError.empty()) error = FormError{kUpdateErrorCode, config_.updateError};
        latency = config_.updateSeconds;
    }
    threads_.runOnWorkerAfter(latency, [this, error, cb = std::move(callback)] {
        {
            // The lock ends with this block because cb may call back into canRequestAds or
            // consentStatus, which take the same non-recursive mutex.
            std::lock_guard lock(mutex_);
            // A refresh learns whether a form is required; an answer given before is kept.
            if (!error && status_ != ConsentStatus::Obtained)
                status_ = config_.required ? ConsentStatus::Required : ConsentStatus::NotRequired;
        }
        if (cb) cb(error);
    });
}

// Whether the form is shown is decided at the call. In a status other than Required the callback
// comes with no error and a delay of 0, still through the worker. A configured formError also
// comes without delay, counts no form and leaves the status at Required, so a later call can try
// again.
void ConsentSimulator::loadAndShowConsentFormIfRequired(ConsentCallback callback) {
    journalSdkCall(engine_, kRole, "loadAndShowConsentFormIfRequired");
    std::optional<FormError> error;
    double latency = 0;
    bool show = false;
    {
        std::lock_guard lock(mutex_);
        if (status_ == ConsentStatus::Required) {
            if (!config_.formError.empty()) error = FormError{kFormErrorCode, config_.formError};
            else show = true, ++formsShown_, latency = config_.formSeconds;
        }
    }
    threads_.runOnWorkerAfter(latency, [this, error, show, cb = std::move(callback)] {
        if (show) {
            std::lock_guard lock(mutex_);
            // Declining also ends in Obtained; agreed_ tells the two answers apart. The answer is
            // read when the form closes, so a configure while it is up still counts.
            status_ = ConsentStatus::Obtained;
            agreed_ = config_.agree;
        }
        if (cb) cb(error);
    });
}

ConsentStatus ConsentSimulator::consentStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool ConsentSimulator::canRequestAds() const {
    std::lock_guard lock(mutex_);
    // Before the first refresh the status is Unknown and ads are refused, as they are after a
    // declined form.
    return status_ == ConsentStatus::NotRequired || (status_ == ConsentStatus::Obtained && agreed_);
}

int ConsentSimulator::formsShown() const {
    std::lock_guard lock(mutex_);
    return formsShown_;
}

}  // namespace vm
