/*
 * Reads and writes "YYYY-MM-DD" texts; both public functions rest on parse_date, so a text that
 * one accepts is a date to the other as well.
 */
#include "backend/records/dates.hpp"

#include <chrono>
#include <cstdio>

namespace trelvik::backend {

namespace {
std::optional<std::chrono::year_month_day> parse_date(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    // Digits are checked before num runs, as num subtracts '0' from a character without looking at
    // it.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
        return v;
    };
    std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)), std::chrono::month(static_cast<unsigned>(num(5, 2))),
                                    std::chrono::day(static_cast<unsigned>(num(8, 2)))};
    // The shape alone would let 2023-02-29 or a month 13 through; ok() refuses both.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}
}  // namespace

bool is_calendar_date(std::string_view text) { return parse_date(text).has_value(); }

std::optional<std::string> add_days(std::string_view date, int days) {
    auto ymd = parse_date(date);
    if (!ymd) return std::nullopt;
    // Counting in whole days carries over month ends and leap years: 2024-02-28 plus 2 gives
    // 2024-03-01. Negative days go back.
    std::chrono::year_month_day next{std::chrono::sys_days(*ymd) + std::chrono::days(days)};
    // A fifth digit would make a text that no date field reads back.
    if (next.year() < std::chrono::year(0) || next.year() > std::chrono::year(9999)) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                  static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
    return std::string(text);
}

}  // namespace trelvik::backend
