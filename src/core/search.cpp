/*
 * Matches JSON records against a typed query. Query and record text pass through the same
 * normalize_search_text, so "Grüße" and "gruesse" both become "gruesse" and find each other. A
 * record matches when each token occurs somewhere in its named fields, in whatever order and
 * field.
 */
#include "core/search.hpp"

#include "core/json_helpers.hpp"
#include "core/unicode_text.hpp"

namespace trelvik {

std::string normalize_search_text(std::string_view text) {
    const std::string lower = unicode_lower(text);
    std::string out;
    out.reserve(lower.size() + lower.size() / 8);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // ä U+00E4, ö U+00F6, ü U+00FC, ß U+00DF: all C3 xx in UTF-8.
        if (static_cast<unsigned char>(lower[i]) == 0xC3 && i + 1 < lower.size()) {
            const char* replacement = nullptr;
            switch (static_cast<unsigned char>(lower[i + 1])) {
                case 0xA4: replacement = "ae"; break;
                case 0xB6: replacement = "oe"; break;
                case 0xBC: replacement = "ue"; break;
                case 0x9F: replacement = "ss"; break;
                default: break;
            }
            if (replacement) {
                out.append(replacement);
                // Skips the second byte of the pair. Other letters led by C3, such as é, fall
                // through and keep both bytes.
                ++i;
                continue;
            }
        }
        out.push_back(lower[i]);
    }
    return out;
}

std::vector<std::string> search_tokens(std::string_view query) {
    const std::string folded = normalize_search_text(query);
    std::vector<std::string> tokens;
    for (const auto piece : split_unicode_whitespace(folded)) tokens.emplace_back(piece);
    return tokens;
}

bool record_matches_tokens(const std::vector<std::string>& tokens, const nlohmann::json& record,
                           const std::vector<std::string_view>& names) {
    // A blank query lets every record through.
    if (tokens.empty()) return true;
    std::string joined;
    bool first = true;
    for (const auto name : names) {
        const auto* member = json_member(record, name);
        if (!member || !member->is_string()) continue;
        // The space keeps a token from matching across two fields: "web" and "server" join as "web
        // server", which does not contain "webserver".
        if (!first) joined.push_back(' ');
        joined += member->get_ref<const std::string&>();
        first = false;
    }
    const std::string folded = normalize_search_text(joined);
    for (const auto& token : tokens) {
        if (folded.find(token) == std::string::npos) return false;
    }
    return true;
}

}  // namespace trelvik
