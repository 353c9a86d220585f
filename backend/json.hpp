#pragma once
// The backend's one JSON type. Requests carry passphrases and the document carries
// every secret of the store; the backend's heap wipes every block it releases
// (lib/secure/wiping_heap), so nothing a value held survives its release.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

using Json = trelvik::Json;
using JsonText = Json::string_t;

inline JsonText to_text(std::string_view s) { return JsonText(s.begin(), s.end()); }
inline std::string plain(const JsonText& s) { return std::string(s.begin(), s.end()); }

// Member access that treats a missing or mistyped member as absent.
const Json* member(const Json& object, std::string_view key);
std::optional<std::string_view> text_member(const Json& object, std::string_view key);
std::optional<std::int64_t> integer_member(const Json& object, std::string_view key);
bool is_true(const Json& object, std::string_view key);
// The member when it is an array, else an empty array (a document written by an older
// or damaged program reads as having none).
const Json& array_member(const Json& object, std::string_view key);

// Serialises compactly; invalid UTF-8 (which the wire never lets in) is replaced
// rather than thrown on.
JsonText dump(const Json& value);
// Appends the compact text to out; with out reserved beforehand, a large document is
// written without regrowing (and rewiping) its buffer.
void dump_into(const Json& value, JsonText& out);

}  // namespace trelvik::backend
