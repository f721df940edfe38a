// The launch sessions seen from outside, through what a run writes: a player who refuses consent
// causes no call of any kind into the app-open ad SDK (sdk.jsonl) and no request (summary.json);
// one who agrees sees exactly one app-open ad shown, its revenue reported once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;

namespace {

struct Played {
    std::vector<nlohmann::json> sdkCalls;
    nlohmann::json summary;
    std::string log;
};

Played play(const std::string& scenario) {
    Scratch s("launch-" + scenario);
    const fs::path script = fs::path(VM_SOURCE_DIR) / "scenarios" / (scenario + ".json");
    Result r = run("play --content " + kContent + " --script " + script.string() + " --fresh --prefs " +
                       (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string(),
                   s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    Played p;
    std::istringstream lines(slurp(s.dir / "out" / "sdk.jsonl"));
    for (std::string line; std::getline(lines, line);) p.sdkCalls.push_back(nlohmann::json::parse(line));
    p.summary = nlohmann::json::parse(slurp(s.dir / "out" / "summary.json"));
    p.log = slurp(s.dir / "out" / "log.txt");
    return p;
}

std::vector<std::string> callsOf(const Played& p, const std::string& sdk) {
    std::vector<std::string> out;
    for (const auto& c : p.sdkCalls)
        if (c["sdk"] == sdk) out.push_back(c["call"].get<std::string>());
    return out;
}

TEST(LaunchSessions, RefusedConsentMeansNoAppOpenCallAtAll) {
    const Played p = play("no-consent");
    EXPECT_THAT(callsOf(p, "appOpen"), ::testing::IsEmpty());
    EXPECT_EQ(p.summary["appOpen"]["loadsRequested"], 0);
    EXPECT_THAT(callsOf(p, "consent"), ::testing::ElementsAre("requestConsentInfoUpdate", "loadAndShowConsentFormIfRequired"));
    // The popup's refusal reached the mediation SDK before its initialisation completed.
    bool refused = false;
    for (const auto& c : p.sdkCalls)
        if (c["sdk"] == "mediation" && c["call"] == "setConsent") refused = c["args"] == nlohmann::json::array({false});
    EXPECT_TRUE(refused);
    EXPECT_THAT(p.log, ::testing::Not(::testing::HasSubstr("Start request Open App Ads")));
}

// The first app-open ad is shown as soon as it loads; once the menu has been reached, the return
// from the background shows the next one. Each show reports its revenue once.
TEST(LaunchSessions, AgreedConsentShowsTheFirstAppOpenAdAtOnceAndTheNextOnReturnFromTheBackground) {
    const Played p = play("launch");
    const auto calls = callsOf(p, "appOpen");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "show"), 2);
    EXPECT_EQ(p.summary["appOpen"]["shown"], 2);
    int appOpenRevenue = 0;
    for (const auto& c : p.sdkCalls)
        if (c["sdk"] == "attribution" && c["args"][0]["source"] == "admob_sdk") ++appOpenRevenue;
    EXPECT_EQ(appOpenRevenue, 2);
}

}  // namespace
