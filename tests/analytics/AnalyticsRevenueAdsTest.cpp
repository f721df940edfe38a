// Ad-revenue reports: the analytics event and the attribution record of a mediation impression, the
// attribution record of an app-open paid event, and no report without a revenue.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "analytics/AnalyticsRevenueAds.h"
#include "platform/core/Engine.h"
#include "platform/data/OutputFiles.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

// The senders under test are static and take no engine, yet their reports land in this world's
// simulators and output lines, so each test builds a RevenueWorld before it sends anything.
struct RevenueWorld {
    Engine engine;
    // Not owned: the engine holds the OutputFiles through the unique_ptr given to addService, so
    // this pointer is good only as long as `engine` lives.
    OutputFiles* out;
    SdkSimulators sdk;
    RevenueWorld() {
        out = engine.addService(std::make_unique<OutputFiles>(""));
        sdk = addSdkSimulators(engine);
    }
};

ImpressionData impression(std::optional<double> revenue) {
    return ImpressionData{"N", "U", "P", "C", "I", revenue, "{}"};
}

/// What the app-open component computes from a paid event's value in micro-units.
double appOpenRevenue(std::int64_t micros) { return double(float(micros) / 1000000.f); }

TEST(AnalyticsRevenueAds, MediationImpressionGivesTheEventAndTheAttributionRecord) {
    RevenueWorld w;
    const ImpressionData d = impression(0.0123);
    AnalyticsRevenueAds::SendEventAdRevenueFB(d);
    AnalyticsRevenueAds::SendEventAdRevenueAdjust(d);

    EXPECT_EQ(w.out->lines(OutputFiles::kAnalytics),
              std::vector<std::string>{
                  R"({"time": 0.000, "real": 0.000, "name": "ad_impression_quillo_ironsource", "params": [["ad_platform", "iron_source"], )"
                  R"(["ad_source", "N"], ["ad_unit_name", "U"], ["currency", "USD"], ["value", 0.0123], ["placement", "P"], )"
                  R"(["country_code", "C"], ["ad_format", "I"]]})"});
    EXPECT_EQ(w.out->lines(OutputFiles::kAttribution),
              std::vector<std::string>{
                  R"({"time": 0.000, "real": 0.000, "source": "ironsource_sdk", "revenue": 0.0123, "currency": "USD", "network": "N", )"
                  R"("unit": "U", "placement": "P"})"});
    ASSERT_EQ(w.sdk.analytics->events().size(), 1u);
    // Parameters keep the order of the line above, counted from 0: platform, source, unit name,
    // currency, then value at 4.
    EXPECT_EQ(w.sdk.analytics->events()[0].params[4], (AnalyticsParameter{"value", 0.0123}));
}

TEST(AnalyticsRevenueAds, AppOpenPaidEventKeepsItsSinglePrecisionRounding) {
    RevenueWorld w;
    const double rev = appOpenRevenue(12345);
    // Guards the choice of input: 12345 / 1000000 in float widens to 0.01234500017017126, not
    // 0.012345. A value that survived the float division unchanged could not tell whether the
    // rounding is kept.
    ASSERT_NE(rev, 0.012345);
    AnalyticsRevenueAds::SendRevAOAToAdjust(rev);

    const auto records = w.sdk.attribution->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record.revenue, rev);
    // Only a revenue is passed for an app-open ad, so unit and placement are written as null,
    // unlike the empty strings of a mediation impression that has them blank.
    EXPECT_EQ(w.out->lines(OutputFiles::kAttribution),
              std::vector<std::string>{
                  R"({"time": 0.000, "real": 0.000, "source": "admob_sdk", "revenue": 0.01234500017017126, "currency": "USD", )"
                  R"("network": "appopenads", "unit": null, "placement": null})"});
    EXPECT_TRUE(w.sdk.analytics->events().empty());  // no analytics event for app-open impressions
}

TEST(AnalyticsRevenueAds, AppOpenRevenueFromTheSdksOwnThread) {
    RevenueWorld w;
    for (int i = 0; i < 30; ++i) w.engine.tick();  // half a second of game time
    std::thread paid([] { AnalyticsRevenueAds::SendRevAOAToAdjust(appOpenRevenue(2750)); });
    // No tick follows the join, so the record has to be complete when the sender returns; one
    // queued for the next frame would be missed here.
    paid.join();
    const auto records = w.sdk.attribution->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record.revenue, 0.002749999985098839);
    // 30 ticks of 1/60 s add up to 0.5 s; the tolerance absorbs the rounding of the sum.
    EXPECT_NEAR(records[0].time, 0.5, 1e-6);  // the game time of the frame under way
    EXPECT_EQ(w.out->lineCount(OutputFiles::kAttribution), 1u);
}

TEST(AnalyticsRevenueAds, ImpressionWithoutRevenueGivesNoReport) {
    RevenueWorld w;
    const ImpressionData d = impression(std::nullopt);
    AnalyticsRevenueAds::SendEventAdRevenueFB(d);
    AnalyticsRevenueAds::SendEventAdRevenueAdjust(d);
    EXPECT_TRUE(w.sdk.analytics->events().empty());
    EXPECT_TRUE(w.sdk.attribution->records().empty());
    EXPECT_EQ(w.out->lineCount(OutputFiles::kAnalytics), 0u);
    EXPECT_EQ(w.out->lineCount(OutputFiles::kAttribution), 0u);
}

TEST(AnalyticsRevenueAds, EmptyStringFieldsArePassedAsTheyCome) {
    RevenueWorld w;
    // Revenue is 0.0 here, not nullopt: a zero is still reported, and only an absent revenue
    // suppresses the record.
    ImpressionData d{"N", "", "", "", "", 0.0, "{}"};
    AnalyticsRevenueAds::SendEventAdRevenueAdjust(d);
    const auto records = w.sdk.attribution->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record.unit, std::optional<std::string>(""));
    EXPECT_EQ(records[0].record.placement, std::optional<std::string>(""));
    EXPECT_EQ(w.out->lines(OutputFiles::kAttribution).at(0),
              R"({"time": 0.000, "real": 0.000, "source": "ironsource_sdk", "revenue": 0.0, "currency": "USD", "network": "N", "unit": "", "placement": ""})");
}

}  // namespace
}  // namespace vm
