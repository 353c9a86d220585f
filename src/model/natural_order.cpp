#include "model/natural_order.hpp"

#include <optional>
#include <string>

#include "model/unicode_text.hpp"

namespace trelvik {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::weak_ordering to_weak(std::strong_ordering order) {
    if (order < 0) return std::weak_ordering::less;
    if (order > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// The comparison over two lower-cased texts. With `ascii_only` the texts are the
// originals, lowered byte by byte, and the walk gives up (nullopt) at the first byte
// that is not ASCII: up to there the byte-wise lowering equals the Unicode one, since
// lowering works character by character, so the caller can start again on the fully
// lowered texts. Sorting mostly compares ASCII names and never needs a copy.
std::optional<std::weak_ordering> compare(std::string_view a, std::string_view b, bool ascii_only) {
    auto at = [ascii_only](std::string_view t, std::size_t i) {
        const auto c = static_cast<unsigned char>(t[i]);
        return ascii_only ? ascii_lower(c) : c;
    };
    if (a.empty() || b.empty()) return to_weak(a.size() <=> b.size());

    std::size_t i = 0;
    std::size_t j = 0;
    while (true) {
        const unsigned char ca = at(a, i);
        const unsigned char cb = at(b, j);
        if (ascii_only && (ca >= 0x80 || cb >= 0x80)) return std::nullopt;
        if (!is_digit(ca) || !is_digit(cb)) {
            if (ca != cb) return to_weak(ca <=> cb);
            ++i;
            ++j;
        } else {
            std::size_t ie = i;
            while (ie < a.size() && is_digit(at(a, ie))) ++ie;
            std::size_t je = j;
            while (je < b.size() && is_digit(at(b, je))) ++je;
            // Leading zeros do not count; a run of zeros is one zero.
            std::size_t ia = i;
            while (ia + 1 < ie && a[ia] == '0') ++ia;
            std::size_t jb = j;
            while (jb + 1 < je && b[jb] == '0') ++jb;
            if (ie - ia != je - jb) return to_weak((ie - ia) <=> (je - jb));
            for (; ia < ie; ++ia, ++jb) {
                if (a[ia] != b[jb]) return to_weak(a[ia] <=> b[jb]);
            }
            i = ie;
            j = je;
        }
        const bool a_done = i >= a.size();
        const bool b_done = j >= b.size();
        if (a_done && b_done) return to_weak(a.size() <=> b.size());
        if (a_done) return std::weak_ordering::less;
        if (b_done) return std::weak_ordering::greater;
    }
}

}  // namespace

std::weak_ordering natural_cmp(std::string_view a, std::string_view b) {
    if (const auto quick = compare(a, b, true)) return *quick;
    return *compare(unicode_lower(a), unicode_lower(b), false);
}

}  // namespace trelvik
