// The one search folding used by every search field of the application.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// Unicode lower case, then "ä"->"ae", "ö"->"oe", "ü"->"ue", "ß"->"ss". Nothing else
// changes: no trimming, no white-space collapsing, other accents stay.
std::string normalize_search_text(std::string_view text);

// Folds a query and splits it at white space into tokens (no empty tokens).
std::vector<std::string> search_tokens(std::string_view query);

// True when every token occurs in the folded join (one space between) of the string
// members of `record` named in `names`, in that order. No tokens: true.
bool record_matches_tokens(const std::vector<std::string>& tokens, const trelvik::Json& record,
                           const std::vector<std::string_view>& names);

}  // namespace trelvik
