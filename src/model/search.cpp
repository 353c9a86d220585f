/*
 * Brings queries and records into the same folded form, so that matching is a plain byte search
 * for each token in the joined record text. Both sides go through normalize_search_text; a folding
 * rule applied to one of them alone would make texts miss each other.
 */
#include "model/search.hpp"

#include "model/json_helpers.hpp"
#include "model/unicode_text.hpp"

namespace trelvik {

std::string normalize_search_text(std::string_view text) {
    std::string folded = unicode_lower(text);
    // ä, ö, ü and ß are two bytes each in UTF-8 (C3 xx), as are their replacements,
    // so the folding happens in place in the one result text.
    for (std::size_t i = 0; i + 1 < folded.size(); ++i) {
        if (static_cast<unsigned char>(folded[i]) != 0xC3) continue;
        const char* replacement = nullptr;
        switch (static_cast<unsigned char>(folded[i + 1])) {
            case 0xA4: replacement = "ae"; break;
            case 0xB6: replacement = "oe"; break;
            case 0xBC: replacement = "ue"; break;
            case 0x9F: replacement = "ss"; break;
            default: break;
        }
        if (replacement) {
            folded[i] = replacement[0];
            folded[i + 1] = replacement[1];
            // Skips the second byte just written. In "grün" (g, r, C3, BC, n) the pair at i = 2
            // becomes "ue" and the loop goes on at the n.
            ++i;
        }
    }
    return folded;
}

std::vector<std::string> search_tokens(std::string_view query) {
    const std::string folded = normalize_search_text(query);
    std::vector<std::string> tokens;
    for (const auto word : split_unicode_whitespace(folded)) tokens.emplace_back(word);
    return tokens;
}

bool record_matches_tokens(const std::vector<std::string>& tokens, const trelvik::Json& record,
                           const std::vector<std::string_view>& names) {
    if (tokens.empty()) return true;
    std::string joined;
    bool first = true;
    for (const auto name : names) {
        const auto* member = json_member(record, name);
        if (!member || !member->is_string()) continue;
        // The space keeps members apart: "web" and "01" join as "web 01", which the token "web01"
        // does not match.
        if (!first) joined.push_back(' ');
        joined += member->get_ref<const std::string&>();
        first = false;
    }
    const std::string folded = normalize_search_text(joined);
    for (const auto& token : tokens) {
        // Tokens are looked up independently, so they may lie in different members and in another
        // order than typed.
        if (folded.find(token) == std::string::npos) return false;
    }
    return true;
}

}  // namespace trelvik
