/*
 * Keeps an import's first warnings, counts the rest and joins both into one text, with helpers
 * that shorten the values quoted in them.
 */
#include "backend/imports/warning_list.hpp"

#include "lib/json/utf8.hpp"

namespace trelvik::backend {

namespace {

// 1234567 as "1.234.567", as German texts write numbers.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three: for 1234567 at
        // i = 1 (six left) and i = 4 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

void WarningList::add(std::string line) {
    if (lines.size() < kShown) lines.push_back(std::move(line));
    else ++more;
}

std::string WarningList::text() const {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    // German needs its own singular form here.
    if (more == 1) out += "\n… und 1 weiterer Hinweis.";
    else if (more > 1) out += "\n… und " + grouped(more) + " weitere Hinweise.";
    return out;
}

std::string shortened(std::string_view value) {
    std::string_view shown = json::utf8_prefix(value, WarningList::kMaxQuotedBytes);
    return std::string(shown) + (shown.size() < value.size() ? "…" : "");
}

std::string quoted(std::string_view value) { return "„" + shortened(value) + "“"; }

}  // namespace trelvik::backend
