/*
 * Compares two names without regard to case and orders digit runs by their value, so that "srv9"
 * comes before "srv10". Both texts are lowered first and then walked with one index each, because
 * runs of equal value may differ in length. Runs are compared by length and then digit by digit;
 * no number is computed, so a long run cannot overflow.
 */
#include "navigation/natural_order.hpp"

#include <string>

#include "core/unicode_text.hpp"

namespace trelvik {

namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ASCII text lowers byte by byte; only other text needs the Unicode tables and a
// copy. Sorting thousands of names mostly takes the first path.
struct Lowered {
    // For text that is not ASCII the view below points into this string. A copied Lowered would
    // still view the source's buffer, so the objects stay where they were built.
    std::string owned;
    std::string_view text;
    bool ascii;

    explicit Lowered(std::string_view source) : ascii(is_ascii(source)) {
        if (ascii) {
            text = source;
        } else {
            owned = unicode_lower(source);
            text = owned;
        }
    }
    std::size_t size() const { return text.size(); }
    unsigned char operator[](std::size_t i) const {
        const auto c = static_cast<unsigned char>(text[i]);
        return ascii && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    }
};

std::weak_ordering to_weak(std::strong_ordering order) {
    if (order < 0) return std::weak_ordering::less;
    if (order > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering natural_cmp(std::string_view a_text, std::string_view b_text) {
    const Lowered a(a_text);
    const Lowered b(b_text);
    // The loop reads a character of both texts before it checks any length, so an empty text has
    // to be settled here. It sorts before a text that has characters.
    if (a.size() == 0 || b.size() == 0) return to_weak(a.size() <=> b.size());

    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        const unsigned char ca = a[i];
        const unsigned char cb = b[j];
        if (!is_digit(ca) || !is_digit(cb)) {
            if (ca != cb) return to_weak(ca <=> cb);
            ++i;
            ++j;
        } else {
            std::size_t ie = i;
            while (ie < a.size() && is_digit(a[ie])) ++ie;
            std::size_t je = j;
            while (je < b.size() && is_digit(b[je])) ++je;
            // Leading zeros do not count; a run of zeros is one zero.
            std::size_t ia = i;
            while (ia + 1 < ie && a[ia] == '0') ++ia;
            std::size_t jb = j;
            while (jb + 1 < je && b[jb] == '0') ++jb;
            // Without leading zeros the longer run is the larger number: "0012" against "9"
            // compares 2 digits with 1.
            if (ie - ia != je - jb) return to_weak((ie - ia) <=> (je - jb));
            for (; ia < ie; ++ia, ++jb) {
                if (a[ia] != b[jb]) return to_weak(a[ia] <=> b[jb]);
            }
            i = ie;
            j = je;
        }
        const bool a_done = i >= a.size();
        const bool b_done = j >= b.size();
        // Names that differ just in leading zeros are told apart by length, the shorter first:
        // "a1" (2 bytes) precedes "a01" (3 bytes).
        if (a_done && b_done) return to_weak(a.size() <=> b.size());
        if (a_done) return std::weak_ordering::less;
        if (b_done) return std::weak_ordering::greater;
    }
}

}  // namespace trelvik
