#include "backend/records/dates.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

TEST(Dates, CalendarDatesAndTheirArithmetic) {
    struct Case {
        std::string date;
        int days;
        std::optional<std::string> expect;
    } cases[] = {
        {"2025-01-31", 30, "2025-03-02"}, {"2024-02-28", 1, "2024-02-29"}, {"2023-12-31", 1, "2024-01-01"},
        {"2025-02-29", 1, std::nullopt},  {"2025-1-01", 1, std::nullopt},  {"", 1, std::nullopt},
        {"2025-13-01", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_days(c.date, c.days), c.expect) << c.date;
        EXPECT_EQ(is_calendar_date(c.date), c.expect.has_value()) << c.date;
    }
}

// A move past 9999-12-31 would need a fifth digit of the year, which no date field
// reads back: there is no such date.
TEST(Dates, AMovePastTheLastFourDigitYearHasNoDate) {
    EXPECT_EQ(add_days("9999-12-30", 1), "9999-12-31");
    EXPECT_EQ(add_days("9999-12-31", 1), std::nullopt);
    EXPECT_EQ(add_days("9999-12-31", 3650), std::nullopt);
    EXPECT_EQ(add_days("0000-01-01", -1), std::nullopt);
}

}  // namespace
}  // namespace trelvik::backend
