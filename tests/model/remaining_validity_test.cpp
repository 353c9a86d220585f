/*
 * Checks that remaining_validity_text shows the time left until expires as minutes and two-digit
 * seconds, and 0:00 min when that time is past or no whole number is stored.
 */
#include "model/remaining_validity.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(RemainingValidity, MinutesAndTwoDigitSeconds) {
    constexpr std::int64_t now = 1'700'000'000;
    struct Case {
        const char* name;
        json record;
        std::int64_t now;
        const char* expected;
    };
    // A clock before the epoch counts as 0, so 61 against -20 gives 1:01 and not the 1:21 of 81
    // seconds. The text and fraction rows would show about 2:05 if they were converted.
    const Case cases[] = {
        {"125 s", {{"expires", now + 125}}, now, "2:05 min"},
        {"an hour, not capped", {{"expires", now + 3600}}, now, "60:00 min"},
        {"past", {{"expires", now - 5}}, now, "0:00 min"},
        {"missing", json::object(), now, "0:00 min"},
        {"negative", {{"expires", -1}}, now, "0:00 min"},
        {"text", {{"expires", "1700000125"}}, now, "0:00 min"},
        {"fraction", {{"expires", 1700000125.5}}, now, "0:00 min"},
        {"not an object", json::array(), now, "0:00 min"},
        {"clock before the epoch", {{"expires", 61}}, -20, "1:01 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remaining_validity_text(c.record, c.now), c.expected);
    }
}

}  // namespace
}  // namespace trelvik
