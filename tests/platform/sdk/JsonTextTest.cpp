/*
 * Checks the exact text appended for doubles, strings and seconds, comparing whole outputs so that
 * one changed digit or escape fails.
 */
#include "platform/sdk/JsonText.h"

#include <gtest/gtest.h>

#include <limits>

namespace vm {
namespace {

TEST(JsonText, DoublesAreWrittenRoundTripExact) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.4f widened to double keeps its float error and needs 16 digits, while the double 0.4 needs
    // one.
    const Case cases[] = {
        {double(0.4f), "0.4000000059604645"},
        {0.4, "0.4"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {1e21, "1e+21"},
        {2.5e-7, "2.5e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        json_text::appendDouble(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(JsonText, StringsAreEscaped) {
    std::string out;
    json_text::appendString(out, "a \"quote\", a \\ backslash,\n\ta bell \x07 and caf\xc3\xa9");
    EXPECT_EQ(out, R"("a \"quote\", a \\ backslash,\n\ta bell \u0007 and café")");
}

TEST(JsonText, SecondsHaveThreeDecimals) {
    std::string out;
    json_text::appendSeconds(out, 12.3456);
    EXPECT_EQ(out, "12.346");
}

}  // namespace
}  // namespace vm
