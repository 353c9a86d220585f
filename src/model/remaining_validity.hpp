// How long a time-limited record (an AI grant, a pending AI approval) stays valid.
#pragma once

#include <cstdint>
#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

// "M:SS min" until the record's "expires" (Unix seconds, a non-negative
// integer) as seen from `now_unix`; "0:00 min" when it is missing, not such an
// integer or past. Minutes are neither padded nor capped.
std::string remaining_validity_text(const trelvik::Json& record, std::int64_t now_unix);

}  // namespace trelvik
