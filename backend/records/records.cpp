#include "backend/records/records.hpp"

#include <chrono>
#include <cstdio>

#include <openssl/rand.h>

namespace trelvik::backend {

std::string new_record_id() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no randomness");
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

Json* find_record(Json& list, const Json& id) {
  if (!list.is_array()) return nullptr;
  for (auto& r : list)
    if (r.is_object() && r.contains("id") && r["id"] == id) return &r;
  return nullptr;
}

const Json* find_record(const Json& list, const Json& id) { return find_record(const_cast<Json&>(list), id); }

bool erase_record(Json& list, const Json& id) {
  if (!list.is_array()) return false;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->is_object() && it->contains("id") && (*it)["id"] == id) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

namespace {
std::optional<std::chrono::year_month_day> parse_date(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
    return v;
  };
  std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)), std::chrono::month(static_cast<unsigned>(num(5, 2))),
                                  std::chrono::day(static_cast<unsigned>(num(8, 2)))};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}
}  // namespace

bool is_calendar_date(std::string_view text) { return parse_date(text).has_value(); }

std::optional<std::string> add_days(std::string_view date, int days) {
  auto ymd = parse_date(date);
  if (!ymd) return std::nullopt;
  std::chrono::year_month_day next{std::chrono::sys_days(*ymd) + std::chrono::days(days)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                static_cast<unsigned>(next.day()));
  return std::string(text);
}

}  // namespace trelvik::backend
