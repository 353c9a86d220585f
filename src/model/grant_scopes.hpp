// The scopes an AI grant can hold and how the grants page names them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

// "diagnostics", "git", "write" and "catalog" have a label; any other value
// (another text, or no text at all) has none.
std::optional<std::string_view> scope_label(const trelvik::Json& scope);

// The labels of a grant's `scopes`, in array order, joined with ", "; values
// without a label leave no gap. Empty when `scopes` is not an array.
std::string scope_list_text(const trelvik::Json& scopes);

}  // namespace trelvik
