// Pasted text from the clipboard in the note editor, and any bytes laid out as a
// text: the cleaned paste is UTF-8 the form can send, the visual lines cover the
// text in order and start and end where characters do, and no caret movement or
// deletion ever leaves the text or lands inside a character.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/json/utf8.hpp"
#include "model/text_edit_state.hpp"
#include "model/text_layout.hpp"
#include "model/utf8_steps.hpp"

namespace {

using namespace trelvik;

// Narrow, wide and empty characters, so that lines break at every kind of place.
float advance(unsigned code) { return static_cast<float>(code % 3); }

bool at_char_start(std::string_view text, std::size_t at) {
    for (std::size_t i = 0; i < at; i = next_char(text, i))
        if (next_char(text, i) > at) return false;
    return at <= text.size();
}

void check_layout(const TextLayout& layout) {
    const std::string_view text = layout.text();
    std::size_t expected = 0;
    for (std::size_t i = 0; i < layout.lines().size(); ++i) {
        const VisualLine& line = layout.lines()[i];
        if (line.begin != expected || line.end < line.begin || line.end > text.size()) std::abort();
        if (!at_char_start(text, line.begin) || !at_char_start(text, line.end)) std::abort();
        expected = layout.wraps_after(i) ? line.end : line.end + 1;
        if (!layout.wraps_after(i) && line.end < text.size() && text[line.end] != '\n') std::abort();
    }
    if (layout.lines().back().end != text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const float width = static_cast<float>(data[0] % 16);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    check_layout(TextLayout(bytes, width, advance));

    secure::SecretText text;
    TextEditState edit;
    edit.paste(text, bytes);
    if (!json::is_valid_utf8(text.view())) std::abort();
    // The input once more as a sequence of movements and edits.
    for (const char c : bytes) {
        const TextLayout layout(text.view(), width, advance);
        check_layout(layout);
        const auto step = static_cast<unsigned char>(c);
        edit.move(layout, static_cast<CaretMove>(step % 12), (step & 0x10) != 0, 1 + step % 5);
        if (edit.caret() > text.size() || !at_char_start(text.view(), edit.caret())) std::abort();
        if ((step & 0xE0) == 0x20) edit.backspace(text, (step & 1) != 0);
        if ((step & 0xE0) == 0x40) edit.erase_forward(text);
        if ((step & 0xE0) == 0x60) edit.type(text, "ä\n");
        if ((step & 0xE0) == 0x80) edit.undo(text);
        if ((step & 0xE0) == 0xA0) edit.redo(text);
        if (!json::is_valid_utf8(text.view())) std::abort();
    }
    return 0;
}
