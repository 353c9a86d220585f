/*
 * Finds where display-only line breaks go in a text and maps ranges of the broken-up text back to
 * the source. wrap_breaks measures the text character by character and yields ascending byte
 * offsets, soft_wrap puts a newline before each of them, and original_range subtracts those
 * newlines again. That subtraction holds only when it gets the same text the SoftWrapped was made
 * from.
 */
#include "model/soft_wrap.hpp"

#include <algorithm>

#include "model/utf8_steps.hpp"

namespace trelvik {

std::vector<std::size_t> wrap_breaks(std::string_view text, float width,
                                     const std::function<float(unsigned)>& advance) {
    std::vector<std::size_t> breaks;
    float x = 0;
    std::size_t line_start = 0;
    std::size_t after_space = std::string_view::npos;  // a break may go here
    float x_after_space = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = utf8_char_at(text, at);
        if (code == '\n') {
            x = 0;
            line_start = at + length;
            after_space = std::string_view::npos;
            at += length;
            continue;
        }
        const float step = advance(code);
        // With width 4 and every character 1 wide, "ab cd" overflows at 'd' and breaks at offset
        // 3, after the space. The at > line_start test keeps a character that alone is wider than
        // the view on its line, so no line is left empty.
        if (x + step > width && at > line_start && code != ' ') {
            // Past the edge: break after the last space on this line, else here.
            if (after_space != std::string_view::npos && after_space > line_start) {
                breaks.push_back(after_space);
                // The characters since that space move down too, so their width stays in x; in the
                // example 'c' leaves 1.
                x -= x_after_space;
                line_start = after_space;
            } else {
                breaks.push_back(at);
                x = 0;
                line_start = at;
            }
            after_space = std::string_view::npos;
        }
        x += step;
        if (code == ' ') {
            after_space = at + length;
            x_after_space = x;
        }
        at += length;
    }
    return breaks;
}

SoftWrapped soft_wrap(std::string_view text, float width, const std::function<float(unsigned)>& advance) {
    SoftWrapped result;
    result.breaks = wrap_breaks(text, width, advance);
    result.shown.reserve(text.size() + result.breaks.size());
    std::size_t copied = 0;
    for (const std::size_t at : result.breaks) {
        result.shown.append(text.substr(copied, at - copied));
        result.shown.push_back('\n');
        copied = at;
    }
    result.shown.append(text.substr(copied));
    return result;
}

std::string original_range(const SoftWrapped& wrapped, std::string_view text, std::size_t first, std::size_t last) {
    // Byte offset in `shown` of a code point index, and how many breaks lie before it.
    const auto original_offset = [&](std::size_t index) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < index && at < wrapped.shown.size(); ++i) at = next_char(wrapped.shown, at);
        // The k-th break sits at shown offset breaks[k] + k.
        std::size_t before = 0;
        while (before < wrapped.breaks.size() && wrapped.breaks[before] + before < at) ++before;
        // Breaks {3} turn "ab cd" into "ab \ncd": index 4 is byte 4, one break precedes it, giving
        // 3. Index 3, the added newline itself, also gives 3.
        return std::min(at - before, text.size());
    };
    // A selection made backwards arrives reversed, and end - begin would wrap around.
    if (first > last) std::swap(first, last);
    const std::size_t begin = original_offset(first);
    const std::size_t end = original_offset(last);
    return std::string(text.substr(begin, end - begin));
}

}  // namespace trelvik
