#pragma once
// The warnings of an import as the user reads them: the first few in full, the rest only
// counted, so that a text with hundreds of thousands of problems still gets a short
// answer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::backend {

struct WarningList {
    static constexpr std::size_t kShown = 20;
    // A value quoted in a warning is cut to this many bytes.
    static constexpr std::size_t kMaxQuotedBytes = 80;

    std::vector<std::string> lines;  // German, one line each; at most kShown
    std::size_t more = 0;            // warnings beyond those lines

    void add(std::string line);
    bool empty() const { return lines.empty(); }
    // The lines, one a line, then "… und 1.234 weitere Hinweise." when more were added.
    std::string text() const;
};

// The value cut after kMaxQuotedBytes with "…", and the same in „“.
std::string shortened(std::string_view value);
std::string quoted(std::string_view value);

}  // namespace trelvik::backend
