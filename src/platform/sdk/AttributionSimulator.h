#pragma once
// A stand-in for the attribution SDK. Every ad-revenue record is kept in memory and written as one
// line of attribution.jsonl:
//   {"time": 31.200, "real": 31.200, "source": "ironsource_sdk", "revenue": 0.0123, "currency": "USD",
//    "network": "simnet", "unit": "rewarded_video", "placement": "on_gun_pick"}
// (one line per record; unset fields are null). time is the engine's game time in seconds
// (3 decimals) at the call; a call from another thread takes the game time of the frame under way.
// Records and lines keep the order of the calls.
//
// Configuration (`{"sdk": {"attribution": {...}}}`): enabled (true) - when false, records are dropped.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/data/ConfigurableService.h"
#include "platform/sdk/AttributionSdk.h"

namespace vm {

struct TrackedAdRevenue {
    double time = 0.0;  // engine game time, seconds
    AdRevenueRecord record{""};
    double real = 0.0;  // engine real (unscaled) time, seconds
};

class AttributionSimulator : public AttributionSdk, public ConfigurableService {
public:
    explicit AttributionSimulator(Engine& engine);

    static constexpr std::string_view kRole = "attribution";
    std::string_view role() const override { return kRole; }
    bool configure(const nlohmann::json& settings, std::string& why) override;

    void trackAdRevenue(const AdRevenueRecord& record) override;

    void onInput() override;

    /// A copy of every record tracked so far, in the order of the calls.
    std::vector<TrackedAdRevenue> records() const;
    static std::string jsonLine(const TrackedAdRevenue& tracked);

private:
    Engine& engine_;
    const std::thread::id mainThread_;
    mutable std::mutex clockMutex_;
    std::pair<double, double> frameClock_{0.0, 0.0};  // the frame's game and real time, for another thread
    std::atomic<bool> enabled_{true};
    mutable std::mutex mutex_;
    std::vector<TrackedAdRevenue> records_;
};

}  // namespace vm
