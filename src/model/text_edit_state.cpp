/*
 * Edits UTF-8 text held by the caller, keeping only the caret, the selection's anchor and the undo
 * history, all as byte offsets into that text. Typing, pasting and erasing go through replace,
 * which records the change before splice_text carries it out; undo and redo swap the removed and
 * inserted bytes of a recorded change and hand it to the other stack. Caret moves read a
 * TextLayout, which must describe the current text. If the text is changed elsewhere,
 * text_replaced has to follow, since the recorded offsets then no longer apply.
 */
#include "model/text_edit_state.hpp"

#include <algorithm>
#include <cstring>

#include "lib/json/utf8.hpp"
#include "model/unicode_text.hpp"
#include "model/utf8_steps.hpp"

namespace trelvik {

namespace {

// Word is what remains after the other two: letters, digits, the underscore, and also non-ASCII
// punctuation. So snake_case is one word.
enum class CharClass { Space, Punctuation, Word };

CharClass class_at(std::string_view text, std::size_t at) {
    const unsigned code = utf8_char_at(text, at).code;
    if (code == '\n' || code == '\t' || is_unicode_whitespace(static_cast<char32_t>(code))) return CharClass::Space;
    // strchr also finds the terminating zero of its list, so code 0 has to be ruled out
    // separately.
    if (code < 0x80 && std::strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~", static_cast<int>(code)) && code != 0)
        return CharClass::Punctuation;
    return CharClass::Word;
}

// The start of the next word: over the rest of the run the caret stands in, then
// over the spaces after it.
std::size_t word_right(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    const CharClass first = class_at(text, at);
    // In "foo, bar" the caret goes from 0 to 3, then over the comma and the space to 5. Starting
    // on a space, only the spaces are passed.
    if (first != CharClass::Space)
        while (at < text.size() && class_at(text, at) == first) at = next_char(text, at);
    while (at < text.size() && class_at(text, at) == CharClass::Space) at = next_char(text, at);
    return at;
}

// The start of the run before the caret, spaces before the caret skipped.
std::size_t word_left(std::string_view text, std::size_t at) {
    while (at > 0 && class_at(text, previous_char(text, at)) == CharClass::Space) at = previous_char(text, at);
    // Only spaces stood before the caret; the lookup below needs a character there.
    if (at == 0) return 0;
    const CharClass run = class_at(text, previous_char(text, at));
    while (at > 0 && class_at(text, previous_char(text, at)) == run) at = previous_char(text, at);
    return at;
}

// Tells replace that a typed word is complete, so that the next one can start its own undo step.
bool ends_in_space(const secure::SecureString& piece) {
    return !piece.empty() && class_at(piece.view(), previous_char(piece.view(), piece.size())) == CharClass::Space;
}

// Back to the start of the character that holds `at`: the nearest byte before it that
// is no continuation byte, when the step starting there reaches past `at` (a stray
// continuation byte is a step of its own).
std::size_t char_start(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const auto continues = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u; };
    if (at == text.size() || !continues(at)) return at;
    // A UTF-8 character has at most three continuation bytes, so three steps back are enough. In
    // "a€" offset 3 lies inside the sign: bytes 3 and 2 continue, byte 1 starts a step that ends
    // at 4, so the result is 1.
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        if (!continues(at - back)) return next_char(text, at - back) > at ? at - back : at;
    }
    return at;
}

}  // namespace

secure::SecureString clean_text_input(std::string_view input) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    secure::SecureString cleaned;
    cleaned.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        const char c = input[at];
        const std::size_t length = json::utf8_sequence_length(input.substr(at));
        if (c == '\r') {
            cleaned.push_back('\n');
            // A CR LF pair becomes one line feed, and so does a lone CR.
            at += at + 1 < input.size() && input[at + 1] == '\n' ? 2 : 1;
            continue;
        }
        // Each byte that starts no valid sequence is replaced on its own, so two bad bytes give
        // two replacement characters, six bytes in all. The result can therefore be longer than
        // the input.
        if (length == 0) {
            // Not UTF-8: the form's value must be, or it could not be sent.
            cleaned.append(kReplacement);
        } else if (length > 1 || c == '\n' || c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)) {
            // Control characters other than line feed and tab match neither branch and are
            // dropped.
            cleaned.append(input.substr(at, length));
        }
        at += length == 0 ? 1 : length;
    }
    return cleaned;
}

// The inserted bytes must not lie inside the text itself: its block may be replaced, and its tail
// moves before they are copied.
void splice_text(secure::SecretText& text, std::size_t begin, std::size_t end, std::string_view with) {
    const std::size_t size = text.size();
    // End is clamped first and begin then to end, so the size computed below cannot wrap; a begin
    // past end becomes an insertion at end.
    end = std::min(end, size);
    begin = std::min(begin, end);
    const std::size_t new_size = size - (end - begin) + with.size();
    // Growing by doubling keeps typing linear; every old block is wiped on the way.
    if (!text.data() || new_size > text.capacity()) text.reserve(std::max(new_size, text.capacity() * 2 + 31));
    // Fetched only now, because reserve may have moved the block.
    char* data = text.data();
    // The tail moves before the new bytes are written, or they would overwrite it. Replacing bytes
    // 1 to 3 of "abcdef" with "XYZ" moves "def" from 3 to 4 and gives "aXYZdef".
    std::memmove(data + begin + with.size(), data + end, size - end);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!with.empty()) std::memcpy(data + begin, with.data(), with.size());
    text.set_size(new_size);
}

// Returns a view into the given text, so it lasts only until that text changes. Offsets past the
// end are cut to it.
std::string_view TextEditState::selected(std::string_view text) const {
    const std::size_t begin = std::min(selection_begin(), text.size());
    return text.substr(begin, std::min(selection_end(), text.size()) - begin);
}

// Caret and anchor keep their offsets as far as the new text allows, moved back to a character
// start. The history goes because its offsets belong to the old text.
void TextEditState::text_replaced(std::string_view text) {
    caret_ = char_start(text, caret_);
    anchor_ = char_start(text, anchor_);
    upstream_ = false;
    wanted_x_.reset();
    undo_.clear();
    redo_.clear();
}

// Takes the offset as given, without clamping, and leaves wanted_x_ to the caller.
void TextEditState::set_caret(std::size_t offset, bool extend, bool upstream) {
    caret_ = offset;
    if (!extend) anchor_ = offset;
    upstream_ = upstream;
}

void TextEditState::move(const TextLayout& layout, CaretMove how, bool extend, std::size_t page_lines) {
    const std::string_view text = layout.text();
    caret_ = char_start(text, caret_);
    anchor_ = std::min(anchor_, text.size());
    const bool vertical =
        how == CaretMove::Up || how == CaretMove::Down || how == CaretMove::PageUp || how == CaretMove::PageDown;
    if (!vertical) wanted_x_.reset();
    // Must be read before set_caret overwrites upstream_: at a soft wrap one offset is both the
    // end of a line and the start of the next, and the flag tells which is meant.
    const std::size_t line = layout.line_of(caret_, upstream_);
    switch (how) {
        case CaretMove::Left:
            // Without extending, a selection collapses to its edge instead of stepping: with 2 to
            // 5 selected, Left gives 2 and Right gives 5.
            if (has_selection() && !extend) return set_caret(selection_begin(), false);
            return set_caret(previous_char(text, caret_), extend);
        case CaretMove::Right:
            if (has_selection() && !extend) return set_caret(selection_end(), false);
            return set_caret(next_char(text, caret_), extend);
        case CaretMove::WordLeft: return set_caret(word_left(text, caret_), extend);
        case CaretMove::WordRight: return set_caret(word_right(text, caret_), extend);
        case CaretMove::LineStart: return set_caret(layout.lines()[line].begin, extend);
        case CaretMove::LineEnd: {
            const std::size_t end = layout.caret_end(line);
            // At a soft wrap the caret is marked upstream; otherwise it would count as standing at
            // the start of the next line.
            return set_caret(end, extend, end == layout.lines()[line].end && layout.wraps_after(line));
        }
        case CaretMove::TextStart: return set_caret(0, extend);
        case CaretMove::TextEnd: return set_caret(text.size(), extend);
        case CaretMove::Up:
        case CaretMove::Down:
        case CaretMove::PageUp:
        case CaretMove::PageDown: {
            // The x of the first vertical move is kept for the following ones, so passing through
            // a short line does not lose the column.
            const float x = wanted_x_.value_or(layout.x_of(line, caret_));
            const std::size_t step =
                how == CaretMove::Up || how == CaretMove::Down ? 1 : std::max<std::size_t>(page_lines, 1);
            const bool up = how == CaretMove::Up || how == CaretMove::PageUp;
            // Relies on the layout having at least one line, even for empty text.
            const std::size_t last = layout.lines().size() - 1;
            // Past the first or the last line the caret goes to the start or the end.
            if (up && line == 0) return set_caret(0, extend);
            if (!up && line == last) return set_caret(text.size(), extend);
            place(layout, up ? (line > step ? line - step : 0) : std::min(line + step, last), x, extend);
            // Has to come after place, which clears it.
            wanted_x_ = x;
            return;
        }
    }
}

void TextEditState::place(const TextLayout& layout, std::size_t line, float x, bool extend) {
    line = std::min(line, layout.lines().size() - 1);
    const std::size_t offset = layout.offset_at(line, x);
    set_caret(offset, extend, offset == layout.lines()[line].end && layout.wraps_after(line));
    wanted_x_.reset();
}

void TextEditState::select_all(std::size_t size) {
    anchor_ = 0;
    caret_ = size;
    upstream_ = false;
    wanted_x_.reset();
}

void TextEditState::select_word(std::string_view text, std::size_t offset) {
    offset = char_start(text, offset);
    wanted_x_.reset();
    upstream_ = false;
    // Leaves before the code below reads a character, as there is none.
    if (text.empty()) {
        caret_ = anchor_ = 0;
        return;
    }
    // At the end of a line the word before the caret is meant.
    if (offset == text.size() || (text[offset] == '\n' && offset > 0)) offset = previous_char(text, offset);
    if (text[offset] == '\n') {
        caret_ = anchor_ = offset;
        return;
    }
    // Line feeds count as Space, so both loops test for them separately to keep a run of blanks
    // within its line. In "foo bar" offset 5 selects 4 to 7.
    const CharClass run = class_at(text, offset);
    std::size_t begin = offset;
    while (begin > 0 && text[previous_char(text, begin)] != '\n' && class_at(text, previous_char(text, begin)) == run)
        begin = previous_char(text, begin);
    std::size_t end = offset;
    while (end < text.size() && text[end] != '\n' && class_at(text, end) == run) end = next_char(text, end);
    anchor_ = begin;
    caret_ = end;
}

void TextEditState::select_line(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // The search starts one byte earlier because a line feed at the offset ends this line rather
    // than the one before. In "ab\ncd" offset 2 selects "ab" and offset 3 selects "cd".
    const std::size_t newline_before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    anchor_ = newline_before == std::string_view::npos ? 0 : newline_before + 1;
    // A missing line feed gives npos, which min turns into the text's end. The line feed itself
    // stays unselected.
    caret_ = std::min(text.find('\n', offset), text.size());
    upstream_ = false;
    wanted_x_.reset();
}

bool TextEditState::replace(secure::SecretText& text, std::size_t begin, std::size_t end, std::string_view with,
                            bool typing) {
    end = std::min(end, text.size());
    begin = std::min(begin, end);
    if (begin == end && with.empty()) return false;
    Change* merged = nullptr;
    if (typing && begin == end && !undo_.empty()) {
        Change& last = undo_.back();
        // The first character is there to read: an insertion of nothing has already returned.
        // Typing "foo bar" gives the steps "foo " and "bar".
        const bool new_word = ends_in_space(last.inserted) && class_at(with, 0) != CharClass::Space;
        // Joins only typing that continues exactly where the last typed step ended. A caret moved
        // elsewhere or a paste in between starts a new step.
        if (last.typing && last.at + last.inserted.size() == begin && !new_word) merged = &last;
    }
    if (merged) {
        // The step keeps its first caret and anchor, so undoing goes back to before the whole run,
        // including a selection that was typed over.
        merged->inserted.append(with);
    } else {
        Change change;
        change.at = begin;
        // Copied before splice_text overwrites these bytes; undo has no other source for them.
        change.removed = secure::SecureString(text.view().substr(begin, end - begin));
        change.inserted = secure::SecureString(with);
        change.caret_before = caret_;
        change.anchor_before = anchor_;
        change.typing = typing;
        if (undo_.size() == kUndoSteps) undo_.erase(undo_.begin());
        undo_.push_back(std::move(change));
    }
    // Undone steps hold offsets for the text as it was before this edit.
    redo_.clear();
    splice_text(text, begin, end, with);
    set_caret(begin + with.size(), false);
    wanted_x_.reset();
    return true;
}

// Input that cleans to nothing, such as a lone control character, leaves even a selection in
// place.
bool TextEditState::type(secure::SecretText& text, std::string_view typed) {
    const secure::SecureString cleaned = clean_text_input(typed);
    if (cleaned.empty()) return false;
    return replace(text, selection_begin(), selection_end(), cleaned.view(), true);
}

// Recorded as not typed, so a paste is one undo step that neither joins earlier typing nor takes
// in later typing.
bool TextEditState::paste(secure::SecretText& text, std::string_view clipboard) {
    const secure::SecureString cleaned = clean_text_input(clipboard);
    if (cleaned.empty()) return false;
    return replace(text, selection_begin(), selection_end(), cleaned.view(), false);
}

bool TextEditState::erase_selection(secure::SecretText& text) {
    return has_selection() && replace(text, selection_begin(), selection_end(), {}, false);
}

// A selection is erased as it stands, whatever whole_word says. Each call that erases makes its
// own undo step.
bool TextEditState::backspace(secure::SecretText& text, bool whole_word) {
    if (has_selection()) return erase_selection(text);
    const std::size_t at = char_start(text.view(), caret_);
    if (at == 0) return false;
    return replace(text, whole_word ? word_left(text.view(), at) : previous_char(text.view(), at), at, {}, false);
}

bool TextEditState::erase_forward(secure::SecretText& text) {
    if (has_selection()) return erase_selection(text);
    const std::size_t at = char_start(text.view(), caret_);
    if (at >= text.size()) return false;
    return replace(text, at, next_char(text.view(), at), {}, false);
}

// A step that no longer fits the text (it was changed behind the editor's back) cannot
// be applied, and neither can any step under it: the history goes.
std::optional<TextEditState::Change> TextEditState::apply_last(std::vector<Change>& from, secure::SecretText& text,
                                                               bool backwards) {
    if (from.empty()) return std::nullopt;
    Change change = std::move(from.back());
    from.pop_back();
    // For "cat" replaced by "horse" at 4, undo takes out five bytes there and puts "cat" back;
    // redo takes out three and inserts "horse".
    const secure::SecureString& now = backwards ? change.inserted : change.removed;
    const secure::SecureString& then = backwards ? change.removed : change.inserted;
    // Checks only that the range fits, not that the bytes there are the recorded ones.
    if (change.at + now.size() > text.size()) {
        text_replaced(text.view());
        return std::nullopt;
    }
    splice_text(text, change.at, change.at + now.size(), then.view());
    wanted_x_.reset();
    return change;
}

bool TextEditState::undo(secure::SecretText& text) {
    std::optional<Change> change = apply_last(undo_, text, true);
    if (!change) return false;
    // Both ends return, so a selection that had been replaced is selected again.
    caret_ = std::min(change->caret_before, text.size());
    anchor_ = std::min(change->anchor_before, text.size());
    upstream_ = false;
    // After a redo this step must not take in newly typed text.
    change->typing = false;
    redo_.push_back(std::move(*change));
    return true;
}

bool TextEditState::redo(secure::SecretText& text) {
    std::optional<Change> change = apply_last(redo_, text, false);
    if (!change) return false;
    set_caret(change->at + change->inserted.size(), false);
    // Needs no limit check: steps only move between the two stacks, and replace, which adds them,
    // empties redo_.
    undo_.push_back(std::move(*change));
    return true;
}

}  // namespace trelvik
