// Line breaks a read-only text view adds for display only, so that a long line
// (a token, a path, a sentence) shows in full at the view's width while copying
// still yields the text exactly as it was given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The text as shown and the byte offsets (in the original text) before which a
// display-only line break was put.
struct SoftWrapped {
    std::string shown;
    std::vector<std::size_t> breaks;
};

// The byte offsets before which a line of `text` wider than `width` breaks: after
// its last space that still fits, or inside a word that alone is wider. Spaces hang
// past the edge rather than start a line. `advance` gives the width of one
// character (a Unicode code point). A line never ends up empty.
std::vector<std::size_t> wrap_breaks(std::string_view text, float width, const std::function<float(unsigned)>& advance);

// The text with a line break put at each of its wrap_breaks.
SoftWrapped soft_wrap(std::string_view text, float width, const std::function<float(unsigned)>& advance);

// The original text of the shown characters [first, last) (code point indices
// into `shown`, as a text editor counts them): the display breaks are left out.
std::string original_range(const SoftWrapped& wrapped, std::string_view text, std::size_t first, std::size_t last);

}  // namespace trelvik
