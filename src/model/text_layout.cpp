/*
 * Cuts the text into visual lines once, in the constructor, and answers later questions from that
 * list. line_of finds the line of a position by binary search, while x_of and offset_at walk one
 * line and add up character advances, each the inverse of the other. Whether a line ended by
 * wrapping is not stored but read from the gap to its neighbour, and both line_of and caret_end
 * depend on that.
 */
#include "model/text_layout.hpp"

#include <algorithm>

#include "model/soft_wrap.hpp"
#include "model/utf8_steps.hpp"

namespace trelvik {

TextLayout::TextLayout(std::string_view text, float width, CharAdvance advance)
    : text_(text), advance_(std::move(advance)) {
    const std::vector<std::size_t> breaks = wrap_breaks(text, width, advance_);
    std::size_t next_break = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t newline = std::min(text.find('\n', begin), text.size());
        // Merges newlines and wrap breaks in ascending order: "ab cd\nef" with a break at 3 gives
        // [0,3), [3,5) and [6,8).
        while (next_break < breaks.size() && breaks[next_break] < newline) {
            lines_.push_back({begin, breaks[next_break]});
            begin = breaks[next_break++];
        }
        // Runs even when nothing is left, so an empty text still gets the line [0,0) and a final
        // newline is followed by an empty line.
        lines_.push_back({begin, newline});
        if (newline == text.size()) break;
        begin = newline + 1;
    }
}

std::size_t TextLayout::line_of(std::size_t offset, bool upstream) const {
    offset = std::min(offset, text_.size());
    // The last line that begins at or before the position.
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](std::size_t at, const VisualLine& line) { return at < line.begin; });
    // The first line begins at 0, so the search result is past the first entry and the subtraction
    // cannot wrap.
    std::size_t line = static_cast<std::size_t>(after - lines_.begin()) - 1;
    if (upstream && line > 0 && offset == lines_[line].begin && wraps_after(line - 1)) --line;
    return line;
}

float TextLayout::x_of(std::size_t line, std::size_t offset) const {
    const VisualLine& shown = lines_[std::min(line, lines_.size() - 1)];
    offset = std::clamp(offset, shown.begin, shown.end);
    float x = 0;
    for (std::size_t at = shown.begin; at < offset;) {
        const Utf8Char c = utf8_char_at(text_, at);
        x += advance_(c.code);
        at += c.length;
    }
    return x;
}

std::size_t TextLayout::offset_at(std::size_t line, float x) const {
    const VisualLine& shown = lines_[std::min(line, lines_.size() - 1)];
    float left = 0;
    for (std::size_t at = shown.begin; at < shown.end;) {
        const Utf8Char c = utf8_char_at(text_, at);
        const float step = advance_(c.code);
        // Past the middle of a character, the position after it is the closer one.
        if (x < left + step * 0.5f) return at;
        left += step;
        at += c.length;
    }
    return caret_end(line);
}

std::size_t TextLayout::caret_end(std::size_t line) const {
    line = std::min(line, lines_.size() - 1);
    const VisualLine& shown = lines_[line];
    // A space before a real newline stays reachable; only one at a wrap break is stepped over.
    if (wraps_after(line) && shown.end > shown.begin && text_[shown.end - 1] == ' ') return shown.end - 1;
    return shown.end;
}

bool TextLayout::wraps_after(std::size_t line) const {
    // A newline leaves a gap of one byte between the lines, a wrap break leaves none.
    return line + 1 < lines_.size() && lines_[line + 1].begin == lines_[line].end;
}

}  // namespace trelvik
