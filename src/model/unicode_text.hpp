// The Unicode text operations the application needs: full lower-casing and the
// White_Space set. This is the only place that talks to the Unicode tables, so that
// every search field and every sorted list folds text the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// Lower-cases every character by its Unicode lower-case mapping; one character may
// become several (U+0130 becomes "i" + U+0307). Bytes that are not valid UTF-8 are
// kept unchanged.
std::string unicode_lower(std::string_view text);

// True for the characters of Unicode's White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);

// The words of `text`: the parts between runs of White_Space characters (no empty words).
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace trelvik
