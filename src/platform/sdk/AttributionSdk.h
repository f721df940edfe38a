#pragma once
// The attribution SDK's ad-revenue tracking. Unlike the other SDKs it may be called from any thread:
// the app-open ad SDK reports its revenue from a worker thread.
#include <optional>
#include <string>

#include "platform/core/Engine.h"

namespace vm {

/// One ad-revenue record, filled field by field.
struct AdRevenueRecord {
    std::string source;
    double revenue = 0.0;
    std::string currency;
    std::optional<std::string> network;
    std::optional<std::string> unit;
    std::optional<std::string> placement;

    explicit AdRevenueRecord(std::string source_) : source(std::move(source_)) {}
    void setRevenue(double amount, std::string currency_) {
        revenue = amount;
        currency = std::move(currency_);
    }
    friend bool operator==(const AdRevenueRecord&, const AdRevenueRecord&) = default;
};

class AttributionSdk : public Service {
public:
    /// Thread-safe.
    virtual void trackAdRevenue(const AdRevenueRecord& record) = 0;
};

}  // namespace vm
