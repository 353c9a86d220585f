#pragma once
// Reading a request's params: each helper returns the member or refuses the request
// with a German text that names the member (never its value, which may be secret).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::params {

const Json& object(const Json& args, std::string_view key);
const Json& any(const Json& args, std::string_view key);
std::string_view text(const Json& args, std::string_view key);
// A text with something other than white space in it, returned trimmed.
std::string_view nonblank(const Json& args, std::string_view key, std::string_view label);
// Optional text: empty when missing.
std::string_view text_or_empty(const Json& args, std::string_view key);
std::string_view one_of(const Json& args, std::string_view key, std::initializer_list<std::string_view> allowed);
std::int64_t integer(const Json& args, std::string_view key, std::int64_t low, std::int64_t high,
                     std::string_view label);
bool flag(const Json& args, std::string_view key);
// Destructive steps need the ticked confirmation box.
void require_confirmed(const Json& args);
// An absolute path of a file the user chose.
std::string path(const Json& args, std::string_view key);

}  // namespace trelvik::backend::params
