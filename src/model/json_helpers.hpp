// Reading backend records. Records stay JSON values in the application and are
// read member by member every frame; a missing or mistyped member reads as empty,
// so none of these functions ever fails or changes its argument.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

// Records that carry secrets are released through wipe_json.
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

// The member `name` of `record` when `record` is an object that has it, else nullptr.
const trelvik::Json* json_member(const trelvik::Json& record, std::string_view name);

// As json_member, but a missing member reads as JSON null, so two missing members
// compare equal.
const trelvik::Json& json_member_or_null(const trelvik::Json& record, std::string_view name);

// JSON equality: same type and same value, arrays and objects member by member.
// Unlike nlohmann's operator==, an integer never equals a floating-point number
// (22 and 22.0 are different values of the backend's records).
bool json_equal(const trelvik::Json& a, const trelvik::Json& b);

// The member as a new text when it is a string, else the empty text.
std::string json_string(const trelvik::Json& record, std::string_view name);

// A view into the record's own string member (valid while the record is unchanged),
// else the empty text.
std::string_view json_str_or_empty(const trelvik::Json& record, std::string_view name);

// True when the member is the JSON value true; any other value or none reads as false.
bool json_flag(const trelvik::Json& record, std::string_view name);

// The member's elements, read in place, when it is an array; else none.
std::span<const trelvik::Json> json_array(const trelvik::Json& record, std::string_view name);

// "2024-03-07" -> "07.03.2024". Fewer than two dashes: unchanged; no digit check,
// further dashes stay in the last part ("a-b-c-d" -> "c-d.b.a").
std::string display_date(std::string_view text);

}  // namespace trelvik
