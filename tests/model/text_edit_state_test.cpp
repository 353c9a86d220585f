/*
 * Drives the caret, selection, edits and undo of a multi-line text field through a small harness
 * that owns the text, the wrap width and the TextEditState. The state holds caret, anchor and
 * history but not the text, so an edit is handed the text to change and a move is handed a layout
 * of its current content. Offsets are UTF-8 bytes, while columns and steps count characters. Text
 * replaced from outside must be announced with text_replaced before the next edit. The last two
 * tests check the cleaning of input and the splicing on their own.
 */
#include "model/text_edit_state.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

float edit_advance(unsigned) { return 1.0f; }

// A text being edited at a width of 10 characters, the layout made afresh after
// every edit as the widget does.
struct Editing {
    explicit Editing(std::string_view start, float width = 10) : text(start), width(width) {}
    TextLayout layout() const { return TextLayout(text.view(), width, edit_advance); }
    void move(CaretMove how, bool extend = false) { state.move(layout(), how, extend); }
    // Walks there by whole characters, which also drops any selection. An offset inside a
    // character ends up behind that character, and one past the end of the text must not be asked
    // for, as the caret can't get there and the loop would not end.
    void caret_at(std::size_t offset) {
        move(CaretMove::TextStart);
        while (state.caret() < offset) move(CaretMove::Right);
    }
    std::string str() const { return text.str(); }

    secure::SecretText text;
    float width;
    TextEditState state;
};

TEST(TextEditState, ArrowsMoveOverVisualLinesKeepingTheColumn) {
    // Lines: "eins zwei " | "drei" | "fünf sechs" | "x"
    struct Step {
        CaretMove how;
        bool extend;
        std::size_t caret;
        std::size_t anchor;
    };
    struct Case {
        const char* name;
        std::size_t start;
        std::vector<Step> steps;
    };
    const std::string text = "eins zwei drei\nfünf sechs\nx";
    // Byte 15. Columns after the "ü" in this line are one byte further on than their number says.
    const std::size_t funf = text.find("fünf");
    // Down and Up aim for the column where the vertical run began, not where a short line stopped
    // it: from 7 to 14, the end of "drei", then to column 7 of the third line, which is byte funf
    // + 8. LineEnd on "eins zwei " gives 9, before the space hanging at the break. Left without
    // shift collapses a selection to its lower end, here 3, instead of stepping from the caret.
    const Case cases[] = {
        {"down from column 7 to a short line ends there, then back to column 7",
         7,
         {{CaretMove::Down, false, 14, 14},
          {CaretMove::Down, false, funf + 8, funf + 8},
          {CaretMove::Up, false, 14, 14},
          {CaretMove::Up, false, 7, 7}}},
        {"up on the first line goes to the start, down on the last to the end",
         2,
         {{CaretMove::Up, false, 0, 0},
          {CaretMove::TextEnd, false, text.size(), text.size()},
          {CaretMove::Down, false, text.size(), text.size()}}},
        {"home and end work on the visual line",
         12,
         {{CaretMove::LineStart, false, 10, 10},
          {CaretMove::LineEnd, false, 14, 14},
          {CaretMove::Up, false, 4, 4},
          {CaretMove::LineEnd, false, 9, 9}}},
        {"shift extends across lines",
         3,
         {{CaretMove::Down, true, 13, 3}, {CaretMove::Down, true, funf + 4, 3}, {CaretMove::Left, false, 3, 3}}},
        {"left and right step over a whole umlaut",
         funf + 1,
         {{CaretMove::Right, false, funf + 3, funf + 3}, {CaretMove::Left, false, funf + 1, funf + 1}}},
        {"words to the left and right",
         0,
         {{CaretMove::WordRight, false, 5, 5},
          {CaretMove::WordRight, false, 10, 10},
          {CaretMove::WordRight, false, funf, funf},
          {CaretMove::WordLeft, false, 10, 10},
          {CaretMove::WordLeft, true, 5, 10}}},
        {"ctrl+home and ctrl+end",
         9,
         {{CaretMove::TextEnd, true, text.size(), 9}, {CaretMove::TextStart, false, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing editing(text);
        editing.caret_at(c.start);
        // The steps share one state, so each starts from the caret, anchor and wanted column the
        // one before left.
        for (const Step& step : c.steps) {
            editing.move(step.how, step.extend);
            EXPECT_EQ(editing.state.caret(), step.caret);
            EXPECT_EQ(editing.state.anchor(), step.anchor);
        }
    }
}

TEST(TextEditState, EndOfAWrappedLineShowsOnThatLine) {
    // A word cut by character: the end of the first line is the start of the second.
    Editing editing("abcdefghij", 4);
    editing.caret_at(1);
    editing.move(CaretMove::LineEnd);
    EXPECT_EQ(editing.state.caret(), 4u);
    // Offset 4 is both the end of "abcd" and the start of "efgh"; only the upstream flag tells
    // which line shows the caret.
    EXPECT_EQ(editing.layout().line_of(editing.state.caret(), editing.state.upstream()), 0u);
    // Down from there keeps the column at the end of the line.
    editing.move(CaretMove::Down);
    EXPECT_EQ(editing.state.caret(), 8u);
    EXPECT_EQ(editing.layout().line_of(editing.state.caret(), editing.state.upstream()), 1u);
    // The caret is at 4 again, but this move leaves upstream unset, so it shows on the second
    // line.
    editing.move(CaretMove::LineStart);
    EXPECT_EQ(editing.state.caret(), 4u);
    EXPECT_EQ(editing.layout().line_of(editing.state.caret(), editing.state.upstream()), 1u);
}

TEST(TextEditState, EditsReplaceTheSelectionAcrossLines) {
    struct Case {
        const char* name;
        std::size_t anchor, caret;
        std::function<bool(Editing&)> edit;
        const char* result;
        std::size_t caret_after;
    };
    const std::string text = "eins zwei drei\nfünf\nsechs";
    // The "ü" fills bytes 16 and 17, so backspace at 18 goes to 16. The paste is cleaned first:
    // "\r\n" and "\r" become "\n" and 0x01 goes, which leaves 7 bytes put in at 5 and the caret at
    // 12.
    const Case cases[] = {
        {"typing replaces a selection over a line end", 10, 18, [](Editing& e) { return e.state.type(e.text, "X"); },
         "eins zwei Xnf\nsechs", 11},
        {"backspace deletes a selection over two line ends", 2, 26,
         [](Editing& e) { return e.state.backspace(e.text, false); }, "ei", 2},
        {"backspace takes a whole umlaut", 18, 18, [](Editing& e) { return e.state.backspace(e.text, false); },
         "eins zwei drei\nfnf\nsechs", 16},
        {"backspace at a line start joins the lines", 15, 15,
         [](Editing& e) { return e.state.backspace(e.text, false); }, "eins zwei dreifünf\nsechs", 14},
        {"ctrl+backspace takes the word", 14, 14, [](Editing& e) { return e.state.backspace(e.text, true); },
         "eins zwei \nfünf\nsechs", 10},
        {"delete takes the line end", 14, 14, [](Editing& e) { return e.state.erase_forward(e.text); },
         "eins zwei dreifünf\nsechs", 14},
        {"paste with line ends", 5, 9, [](Editing& e) { return e.state.paste(e.text, "a\r\nb\rc\x01\td"); },
         "eins a\nb\nc\td drei\nfünf\nsechs", 12},
        {"enter is a new line", 4, 4, [](Editing& e) { return e.state.type(e.text, "\n"); },
         "eins\n zwei drei\nfünf\nsechs", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editing editing(text);
        // The selection is built by extending to the right, so a case needs its anchor at or
        // before its caret; equal values mean no selection.
        editing.caret_at(c.anchor);
        while (editing.state.caret() < c.caret) editing.move(CaretMove::Right, true);
        EXPECT_TRUE(c.edit(editing));
        EXPECT_EQ(editing.str(), c.result);
        EXPECT_EQ(editing.state.caret(), c.caret_after);
        EXPECT_FALSE(editing.state.has_selection());
        // One undo brings the text and the selection back.
        EXPECT_TRUE(editing.state.undo(editing.text));
        EXPECT_EQ(editing.str(), text);
        // Compares the range only, not which end holds the caret.
        EXPECT_EQ(editing.state.selection_begin(), std::min(c.anchor, c.caret));
        EXPECT_EQ(editing.state.selection_end(), std::max(c.anchor, c.caret));
        EXPECT_TRUE(editing.state.redo(editing.text));
        EXPECT_EQ(editing.str(), c.result);
    }
}

TEST(TextEditState, NothingToEditChangesNothing) {
    Editing editing("ab");
    editing.caret_at(0);
    EXPECT_FALSE(editing.state.backspace(editing.text, false));
    editing.move(CaretMove::TextEnd);
    EXPECT_FALSE(editing.state.erase_forward(editing.text));
    EXPECT_FALSE(editing.state.type(editing.text, "\x1b"));  // a control character alone
    EXPECT_FALSE(editing.state.paste(editing.text, ""));
    // Calls that changed nothing must not leave a step behind, or this undo would succeed without
    // a visible effect.
    EXPECT_FALSE(editing.state.undo(editing.text));
    EXPECT_EQ(editing.str(), "ab");
}

TEST(TextEditState, TypingUndoesWordByWord) {
    Editing editing("");
    // Typed characters join into one undo step up to the end of a word, its space included, so the
    // steps are "hallo " and "welt".
    for (const char c : std::string("hallo welt")) editing.state.type(editing.text, std::string(1, c));
    EXPECT_EQ(editing.str(), "hallo welt");
    EXPECT_TRUE(editing.state.undo(editing.text));
    EXPECT_EQ(editing.str(), "hallo ");
    EXPECT_TRUE(editing.state.undo(editing.text));
    EXPECT_EQ(editing.str(), "");
    EXPECT_FALSE(editing.state.undo(editing.text));
    // A new edit after an undo drops what could be redone.
    EXPECT_TRUE(editing.state.redo(editing.text));
    // The redo brought back "hallo " only; "welt" could still be redone until this "x".
    editing.state.type(editing.text, "x");
    EXPECT_FALSE(editing.state.redo(editing.text));
    EXPECT_EQ(editing.str(), "hallo x");
}

TEST(TextEditState, UndoKeepsALimitedHistory) {
    Editing editing("");
    // Pastes don't merge as typed characters do, so each is a step. The oldest five fall out of
    // the history, and their letters are what undo can't remove.
    for (std::size_t i = 0; i < TextEditState::kUndoSteps + 5; ++i) editing.state.paste(editing.text, "a");
    std::size_t undone = 0;
    while (editing.state.undo(editing.text)) ++undone;
    EXPECT_EQ(undone, TextEditState::kUndoSteps);
    EXPECT_EQ(editing.str(), "aaaaa");
}

TEST(TextEditState, SelectsWordsAndLines) {
    const std::string text = "ssh admin@host\n  zweite Zeile";
    struct Case {
        std::size_t at;
        const char* word;
    };
    // A run of letters, a run of spaces and the "@" each count as a word of their own. Offset 14
    // is the line end, which takes the word before it, "host".
    const Case cases[] = {{1, "ssh"}, {3, " "}, {6, "admin"}, {9, "@"}, {14, "host"}, {16, "  "}, {28, "Zeile"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        TextEditState state;
        state.select_word(text, c.at);
        EXPECT_EQ(state.selected(text), c.word);
    }
    TextEditState state;
    // No layout goes in, so a line here runs between line ends, however it wraps on screen, and
    // the line end itself is not selected.
    state.select_line(text, 20);
    EXPECT_EQ(state.selected(text), "  zweite Zeile");
    state.select_line(text, 0);
    EXPECT_EQ(state.selected(text), "ssh admin@host");
}

TEST(TextEditState, AReplacedTextKeepsTheCaretInsideAndForgetsTheHistory) {
    Editing editing("");
    editing.state.type(editing.text, "langer Text");
    editing.text = "kurz";
    // The caret stood at 11, past the 4 bytes of the new text. The history has to go too, since
    // its steps hold offsets into the old text.
    editing.state.text_replaced(editing.text.view());
    EXPECT_EQ(editing.state.caret(), 4u);
    EXPECT_FALSE(editing.state.undo(editing.text));
    EXPECT_EQ(editing.str(), "kurz");
}

// A caret kept at its byte offset could land inside a character of the new text,
// and the next key typed there would split it.
TEST(TextEditState, AReplacedTextKeepsTheCaretOnTheStartOfACharacter) {
    Editing editing("abcdefgh");
    editing.caret_at(4);
    editing.text = "ab\xE2\x82\xACgh";  // "ab€gh": the euro sign spans bytes 2 to 4
    editing.state.text_replaced(editing.text.view());
    // Offset 4 is the last byte of the euro sign, so the caret goes back to its first byte, not on
    // to 5.
    EXPECT_EQ(editing.state.caret(), 2u);
    editing.state.type(editing.text, "x");
    EXPECT_EQ(editing.str(), "abx\xE2\x82\xACgh");
}

TEST(TextEditState, BytesThatAreNoUtf8AreStepsOfTheirOwnAndNothingEndsInsideACharacter) {
    // A stray continuation byte, a cut-off sequence, an overlong form, a surrogate,
    // then well-formed two-, three- and four-byte characters.
    const std::string text =
        std::string("a") + "\x80" + "b\xE2\x82" + "c\xC0\xAF" + "\xED\xA0\x80" + "é€" + "\xF0\x9F\x98\x80" + "\n\xFF";
    // Each malformed byte is a stop of its own, as at 8, 9 and 10 for the surrogate, while the
    // four-byte character goes from 16 to 20 in one step. The last entry, 22, is the end of the
    // text.
    const std::vector<std::size_t> starts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 20, 21, 22};
    // The narrow width makes many wrap breaks, which the check of the visual lines below needs.
    Editing editing(text, 3);
    editing.move(CaretMove::TextStart);
    std::vector<std::size_t> visited = {editing.state.caret()};
    while (editing.state.caret() < text.size()) {
        editing.move(CaretMove::Right);
        visited.push_back(editing.state.caret());
    }
    EXPECT_EQ(visited, starts);
    std::vector<std::size_t> back = {editing.state.caret()};
    while (editing.state.caret() > 0) {
        editing.move(CaretMove::Left);
        back.push_back(editing.state.caret());
    }
    EXPECT_EQ(back, std::vector<std::size_t>(starts.rbegin(), starts.rend()));
    // Every visual line starts and ends where a character does.
    const TextLayout layout = editing.layout();
    for (const VisualLine& line : layout.lines()) {
        EXPECT_TRUE(std::count(starts.begin(), starts.end(), line.begin)) << line.begin;
        EXPECT_TRUE(std::count(starts.begin(), starts.end(), line.end)) << line.end;
    }
    // Deleting backwards from the end takes whole characters and leaves nothing behind.
    editing.move(CaretMove::TextEnd);
    std::size_t steps = 0;
    while (editing.state.backspace(editing.text, false)) ++steps;
    // One less than the stops, because the end of the text is a stop but no character.
    EXPECT_EQ(steps, starts.size() - 1);
    EXPECT_EQ(editing.str(), "");
}

TEST(CleanTextInput, KeepsTextAndTabsMakesLineEndsOneAndBytesThatAreNoUtf8AReplacement) {
    struct Case {
        const char* name;
        std::string input;
        std::string cleaned;
    };
    // Each malformed byte gives one U+FFFD: one for the lone 0xC3 and three for the surrogate. Of
    // an escape sequence only the ESC goes, so "[1m" stays as text. The NUL is added as a char
    // because a literal would end there.
    const Case cases[] = {
        {"text and tabs", "Host\tweb ä€", "Host\tweb ä€"},
        {"line ends of every kind", "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {"control characters", std::string("a\x01\x1b[1mb\x7f") + '\0' + "c", "a[1mbc"},
        {"bytes that are no UTF-8", std::string("a\xFF") + "b\xC3" + "\xED\xA0\x80",
         "a\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_text_input(c.input).view(), c.cleaned);
    }
}

TEST(SpliceText, GrowsAndShrinksInTheTextsOwnBlock) {
    secure::SecretText text;
    splice_text(text, 0, 0, "abc");
    EXPECT_EQ(text.view(), "abc");
    // The range runs from 1 up to but not including 2, so only the "b" is replaced.
    splice_text(text, 1, 2, std::string(100, 'x'));
    EXPECT_EQ(text.view(), "a" + std::string(100, 'x') + "c");
    splice_text(text, 1, 101, "");
    EXPECT_EQ(text.view(), "ac");
    // The block keeps no stale tail beyond the text.
    EXPECT_EQ(text.data()[2], '\0');
    // Byte 50 held an "x" while the text was 102 bytes long, so shrinking must zero what it gives
    // up, not just lower the size.
    EXPECT_EQ(text.data()[50], '\0');
}

}  // namespace
}  // namespace trelvik
