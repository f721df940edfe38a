#pragma once
// Ad-revenue reports: each impression with a revenue becomes an analytics event of the game's own
// name and an ad-revenue record of the attribution SDK. Mediation impressions come from the mediation
// adapter (main thread); app-open impressions bring a revenue amount only and may come from the
// app-open SDK's own thread. The operations keep no state.
#include "platform/core/Behaviour.h"
#include "platform/sdk/MediationSdk.h"

namespace vm {

class AnalyticsRevenueAds : public Behaviour {
    VM_BEHAVIOUR(AnalyticsRevenueAds, Behaviour)

public:
    /// The analytics event for a mediation impression; nothing without a revenue.
    static void SendEventAdRevenueFB(const ImpressionData& data);
    /// The attribution record for a mediation impression; nothing without a revenue.
    static void SendEventAdRevenueAdjust(const ImpressionData& data);
    /// The attribution record for an app-open ad impression; `rev` in US dollars. Thread-safe.
    static void SendRevAOAToAdjust(double rev);

    void onFirstFrame() override {}

private:
    static void SendEventRealtime(const ImpressionData& data);
};

}  // namespace vm
