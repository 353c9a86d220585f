/*
 * Formats the time left as minutes and seconds. Both times are brought to unsigned seconds first,
 * and whatever cannot be used as an end time stays 0 and so counts as past.
 */
#include "model/remaining_validity.hpp"

#include <cstdio>

#include "model/json_helpers.hpp"

namespace trelvik {

std::string remaining_validity_text(const trelvik::Json& record, std::int64_t now_unix) {
    const trelvik::Json& expires = json_member_or_null(record, "expires");
    const std::uint64_t now = now_unix < 0 ? 0 : static_cast<std::uint64_t>(now_unix);
    std::uint64_t remaining = 0;
    std::uint64_t end = 0;
    if (expires.is_number_unsigned()) {
        end = expires.get<std::uint64_t>();
    } else if (expires.is_number_integer() && expires.get<std::int64_t>() >= 0) {
        end = static_cast<std::uint64_t>(expires.get<std::int64_t>());
    }
    // Unsigned subtraction would wrap for a past end, hence the test. With 125 seconds left the
    // text is "2:05 min".
    if (end > now) remaining = end - now;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu min", static_cast<unsigned long long>(remaining / 60),
                  static_cast<unsigned long long>(remaining % 60));
    return text;
}

}  // namespace trelvik
