// The visual lines of an editable text at a given width: each line of the text is
// broken where wrap_breaks breaks it, and a position in the text maps to a line and
// an x offset and back. The text itself is never copied, so a layout of a secret
// holds only offsets.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace trelvik {

// The width of one character (a Unicode code point).
using CharAdvance = std::function<float(unsigned)>;

// Bytes [begin, end) of the text; end stops before the line's '\n' and at a wrap
// break (where the next line then begins).
struct VisualLine {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class TextLayout {
public:
    // `text` must outlive the layout and stay unchanged while it is used.
    TextLayout(std::string_view text, float width, CharAdvance advance);

    std::string_view text() const { return text_; }
    const std::vector<VisualLine>& lines() const { return lines_; }  // never empty

    // The line that shows the position `offset`. A position where a wrap break falls
    // is both the end of one line and the start of the next: `upstream` picks the
    // end of the upper one (as after End on that line), else the lower one.
    std::size_t line_of(std::size_t offset, bool upstream = false) const;
    // The x of the position `offset` on line `line` (offset within the line).
    float x_of(std::size_t line, std::size_t offset) const;
    // The position on line `line` closest to `x`.
    std::size_t offset_at(std::size_t line, float x) const;
    // True when the line's end is a wrap break rather than a line end of the text.
    bool wraps_after(std::size_t line) const;
    // The last position a caret takes on the line: its end, but before a space that
    // hangs past the edge at a wrap break (the caret stays inside the frame).
    std::size_t caret_end(std::size_t line) const;

private:
    std::string_view text_;
    CharAdvance advance_;
    std::vector<VisualLine> lines_;
};

}  // namespace trelvik
