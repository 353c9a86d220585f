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

}  // namespace
}  // namespace trelvik::backend
