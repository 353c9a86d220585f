// The editing rules of a multi-line text field: where the caret and the selection
// stand, how keys move them over the visual lines of a TextLayout, and the edits
// with their undo history. The text is the form's own secure::SecretText, edited
// in place; the history keeps its pieces in wiping memory, so an edited secret
// leaves no copy behind when the history goes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/secure/secret_text.hpp"
#include "lib/secure/secure_memory.hpp"
#include "model/text_layout.hpp"

namespace trelvik {

enum class CaretMove {
    Left,
    Right,
    WordLeft,
    WordRight,
    Up,
    Down,
    PageUp,
    PageDown,
    LineStart,  // of the visual line
    LineEnd,
    TextStart,
    TextEnd,
};

// What typing or pasting may put into the text: line ends become "\n" ("\r\n" and
// a lone "\r" too), other control characters are dropped, tabs are kept, and a
// byte that is no UTF-8 becomes U+FFFD, as the toolkit's own field shows it.
secure::SecureString clean_text_input(std::string_view input);

class TextEditState {
public:
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    // The caret shows at the end of the upper line where a wrap break falls.
    bool upstream() const { return upstream_; }
    bool has_selection() const { return caret_ != anchor_; }
    std::size_t selection_begin() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t selection_end() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string_view selected(std::string_view text) const;

    // The text was replaced from outside (another record, a reset form): the
    // positions are kept inside it, on the start of a character, and the history of
    // the old text is dropped.
    void text_replaced(std::string_view text);

    // Caret movement over the layout of the current text; `extend` keeps the
    // anchor (Shift). Up and Down keep the x where the vertical movement began.
    void move(const TextLayout& layout, CaretMove how, bool extend = false, std::size_t page_lines = 1);
    // The caret to the point (line, x) of the layout, as a click or a drag puts it.
    void place(const TextLayout& layout, std::size_t line, float x, bool extend);
    void select_all(std::size_t size);
    // The word (or run of spaces or of punctuation) at `offset`.
    void select_word(std::string_view text, std::size_t offset);
    // The line of the text (up to its "\n") that holds `offset`.
    void select_line(std::string_view text, std::size_t offset);

    // Edits; each is true when the text changed. Typing merges into one undo step
    // per word; every other edit is a step of its own.
    bool type(secure::SecretText& text, std::string_view typed);
    bool paste(secure::SecretText& text, std::string_view clipboard);
    bool backspace(secure::SecretText& text, bool whole_word);
    bool erase_forward(secure::SecretText& text);
    bool erase_selection(secure::SecretText& text);
    bool undo(secure::SecretText& text);
    bool redo(secure::SecretText& text);

    // At most this many steps are kept to undo.
    static constexpr std::size_t kUndoSteps = 100;

private:
    struct Change {
        std::size_t at = 0;
        secure::SecureString removed;
        secure::SecureString inserted;
        std::size_t caret_before = 0;
        std::size_t anchor_before = 0;
        bool typing = false;
    };

    bool replace(secure::SecretText& text, std::size_t begin, std::size_t end, std::string_view with, bool typing);
    void set_caret(std::size_t offset, bool extend, bool upstream = false);
    // Pops the last step of `from` and applies it to the text, backwards for undo.
    std::optional<Change> apply_last(std::vector<Change>& from, secure::SecretText& text, bool backwards);

    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool upstream_ = false;
    std::optional<float> wanted_x_;  // kept over a run of Up and Down
    std::vector<Change> undo_;
    std::vector<Change> redo_;
};

// Replaces bytes [begin, end) of `text` with `with` in the text's own block (grown
// through SecretText::reserve, so no copy is left in freed memory).
void splice_text(secure::SecretText& text, std::size_t begin, std::size_t end, std::string_view with);

}  // namespace trelvik
