/*
 * Translates ad impressions into two outgoing reports, an analytics event and an attribution
 * record. Mediation impressions can feed both, while app-open revenue goes to attribution only.
 * Each operation looks up its SDK when called and sends nothing if it is absent.
 */
#include "analytics/AnalyticsRevenueAds.h"

#include <array>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/AttributionSdk.h"

namespace vm {

VM_REGISTER(AnalyticsRevenueAds)
void AnalyticsRevenueAds::describe(TypeBuilder<AnalyticsRevenueAds>&) {}

namespace {
constexpr const char* kCurrency = "USD";

template <class Sdk>
Sdk* sdk() {
    // The operations are static and have no behaviour to ask for its engine, so the current one is
    // used; without an engine the result is null.
    Engine* engine = Engine::current();
    return engine ? engine->service<Sdk>() : nullptr;
}
}  // namespace

void AnalyticsRevenueAds::SendEventAdRevenueFB(const ImpressionData& data) { SendEventRealtime(data); }

void AnalyticsRevenueAds::SendEventRealtime(const ImpressionData& data) {
    // The revenue is optional, and this test must precede the dereference below. A present revenue
    // of 0 still passes and is reported.
    if (!data.revenue) return;  // abandoned: an impression without revenue is not reported
    auto* analytics = sdk<AnalyticsSdk>();
    if (!analytics) return;
    const std::array<AnalyticsParameter, 8> parameters{{
        {"ad_platform", std::string("iron_source")},
        {"ad_source", data.adNetwork},
        {"ad_unit_name", data.adUnit},
        {"currency", std::string(kCurrency)},
        {"value", *data.revenue},
        {"placement", data.placement},
        {"country_code", data.country},
        {"ad_format", data.instanceName},  // the network instance's name, not the ad unit
    }};
    analytics->logEvent("ad_impression_quillo_ironsource", parameters);
}

void AnalyticsRevenueAds::SendEventAdRevenueAdjust(const ImpressionData& data) {
    // Repeated here because this report is called independently of the analytics event.
    if (!data.revenue) return;
    auto* attribution = sdk<AttributionSdk>();
    if (!attribution) return;
    AdRevenueRecord record("ironsource_sdk");
    record.setRevenue(*data.revenue, kCurrency);
    record.network = data.adNetwork;
    record.unit = data.adUnit;
    record.placement = data.placement;
    attribution->trackAdRevenue(record);
}

// Takes a plain amount, so there is no optional to test, and unit and placement are left unset.
void AnalyticsRevenueAds::SendRevAOAToAdjust(double rev) {
    auto* attribution = sdk<AttributionSdk>();
    if (!attribution) return;
    AdRevenueRecord record("admob_sdk");
    record.setRevenue(rev, kCurrency);
    record.network = "appopenads";
    attribution->trackAdRevenue(record);
}

}  // namespace vm
