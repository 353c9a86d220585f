/*
 * Checks the three pure functions between the user and a terminal: key presses to bytes or a
 * clipboard action, pasted text to the bytes sent, and terminal colours to RGB. A key result
 * carries a kind and bytes, and the bytes are empty for copy and paste as well as for keys that
 * send nothing. None of the functions keeps state here: the cursor key mode, the bracketed paste
 * mode and the foreground flag are passed in with each call.
 */
#include "model/terminal_keys.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace trelvik {
namespace {

constexpr int kShift = GLFW_MOD_SHIFT, kCtrl = GLFW_MOD_CONTROL, kAlt = GLFW_MOD_ALT, kCmd = GLFW_MOD_SUPER;
using Kind = TerminalKeyAction::Kind;

// A modified cursor key sends 1 plus Shift 1, Alt 2 and Ctrl 4 as its second parameter: Alt with
// Shift gives 4, all three give 8. Application mode changes ESC [ to ESC O only for an unmodified
// key, so Shift and Up sends the same in both modes. Ctrl with a letter sends the letter's place
// in the alphabet, so Z is 26, or 0x1a.
TEST(TerminalKeys, XtermTable) {
    const struct {
        int key, mods;
        bool application_cursor;
        Kind kind;
        // A std::string and not a plain pointer, because Ctrl and Space sends a single NUL, which
        // a C string would turn into nothing.
        std::string bytes;
    } cases[] = {
        {GLFW_KEY_UP, 0, false, Kind::Bytes, "\x1b[A"},
        {GLFW_KEY_UP, 0, true, Kind::Bytes, "\x1bOA"},
        {GLFW_KEY_UP, kShift, true, Kind::Bytes, "\x1b[1;2A"},
        {GLFW_KEY_LEFT, kCtrl, false, Kind::Bytes, "\x1b[1;5D"},
        {GLFW_KEY_RIGHT, kAlt | kShift, false, Kind::Bytes, "\x1b[1;4C"},
        {GLFW_KEY_HOME, 0, true, Kind::Bytes, "\x1bOH"},
        {GLFW_KEY_END, kCmd, false, Kind::Bytes, "\x1b[F"},  // Command does not count
        {GLFW_KEY_DOWN, kCtrl | kAlt | kShift, false, Kind::Bytes, "\x1b[1;8B"},
        {GLFW_KEY_TAB, 0, false, Kind::Bytes, "\t"},
        {GLFW_KEY_TAB, kShift, false, Kind::Bytes, "\x1b[Z"},
        {GLFW_KEY_ESCAPE, 0, false, Kind::Bytes, "\x1b"},
        {GLFW_KEY_BACKSPACE, 0, false, Kind::Bytes, "\x7f"},
        {GLFW_KEY_ENTER, kShift, false, Kind::Bytes, "\r"},
        {GLFW_KEY_DELETE, kCtrl, false, Kind::Bytes, "\x1b[3~"},  // modifiers change no other key
        {GLFW_KEY_INSERT, 0, false, Kind::Bytes, "\x1b[2~"},
        {GLFW_KEY_PAGE_UP, 0, false, Kind::Bytes, "\x1b[5~"},
        {GLFW_KEY_PAGE_DOWN, 0, false, Kind::Bytes, "\x1b[6~"},
        {GLFW_KEY_F1, 0, true, Kind::Bytes, "\x1bOP"},
        {GLFW_KEY_F4, 0, false, Kind::Bytes, "\x1bOS"},
        {GLFW_KEY_F5, 0, false, Kind::Bytes, "\x1b[15~"},
        {GLFW_KEY_F6, 0, false, Kind::Bytes, "\x1b[17~"},
        {GLFW_KEY_F10, 0, false, Kind::Bytes, "\x1b[21~"},
        {GLFW_KEY_F11, 0, false, Kind::Bytes, "\x1b[23~"},
        {GLFW_KEY_F12, 0, false, Kind::Bytes, "\x1b[24~"},
        {GLFW_KEY_A, 0, false, Kind::Bytes, ""},  // letters come as text
        {GLFW_KEY_SPACE, 0, false, Kind::Bytes, ""},
        {GLFW_KEY_C, kCtrl, false, Kind::Bytes, "\x03"},
        {GLFW_KEY_A, kCtrl, false, Kind::Bytes, "\x01"},
        {GLFW_KEY_Z, kCtrl, false, Kind::Bytes, "\x1a"},
        {GLFW_KEY_SPACE, kCtrl, false, Kind::Bytes, std::string(1, '\0')},
        {GLFW_KEY_A, kCtrl | kAlt, false, Kind::Bytes, ""},
        {GLFW_KEY_C, kCtrl | kShift, false, Kind::Copy, ""},
        {GLFW_KEY_V, kCtrl | kShift, false, Kind::Paste, ""},
        {GLFW_KEY_C, kCmd, false, Kind::Copy, ""},
        {GLFW_KEY_V, kCmd, false, Kind::Paste, ""},
        {GLFW_KEY_D, kCtrl | kShift, false, Kind::Bytes, "\x04"},  // other keys go on to the control codes
        {GLFW_KEY_UP, kCmd | kShift, false, Kind::Bytes, "\x1b[1;2A"},
    };
    for (const auto& c : cases) {
        const TerminalKeyAction action = terminal_key(c.key, c.mods, c.application_cursor);
        EXPECT_EQ(action.kind, c.kind) << c.key << " mods " << c.mods;
        EXPECT_EQ(action.bytes, c.bytes) << c.key << " mods " << c.mods;
    }
}

// Only the ESC byte is taken out; the rest of a sequence stays as visible text, and tabs, line
// ends and UTF-8 pass unchanged. With bracketing, a 201~ end mark inside the text therefore loses
// its ESC and cannot close the paste early. An empty text still gets both marks.
TEST(TerminalPaste, DropsEscapeAndWrapsWhenAsked) {
    const struct {
        const char* text;
        bool bracketed;
        std::string sent;
    } cases[] = {
        {"ls -l\n", false, "ls -l\n"},
        {"a\x1b[201~rm -rf /\r\n", false, "a[201~rm -rf /\r\n"},
        {"a\x1b[201~b", true, "\x1b[200~a[201~b\x1b[201~"},
        {"", true, "\x1b[200~\x1b[201~"},
        {"Grüße\ttab", false, "Grüße\ttab"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_paste(c.text, c.bracketed), c.sent) << c.text;
}

TEST(TerminalPalette, BaseColoursCubeGreysAndDefaults) {
    using K = TerminalColor::Kind;
    // Indices 16 to 231 form a cube, 16 + 36r + 6g + b, with level 0 as 0 and level n as 55 + 40n.
    // So 17 has blue level 1 and gives 95, and 196 is 16 + 180, red level 5, which gives 255. From
    // 232 on, greys are 8 + 10 per step, up to 238 at 255. Only the default colour depends on the
    // foreground flag.
    const struct {
        TerminalColor color;
        bool foreground;
        TerminalRgb rgb;
    } cases[] = {
        {{K::Default, 0, 0, 0, 0}, true, {0xE9, 0xF1, 0xF7}},
        {{K::Default, 0, 0, 0, 0}, false, {0x0C, 0x12, 0x19}},
        {{K::Indexed, 1, 0, 0, 0}, true, {0xDC, 0x50, 0x50}},
        {{K::Indexed, 15, 0, 0, 0}, true, {0xF5, 0xF8, 0xFA}},
        {{K::Indexed, 16, 0, 0, 0}, true, {0, 0, 0}},
        {{K::Indexed, 17, 0, 0, 0}, true, {0, 0, 95}},
        {{K::Indexed, 196, 0, 0, 0}, true, {255, 0, 0}},
        {{K::Indexed, 231, 0, 0, 0}, true, {255, 255, 255}},
        {{K::Indexed, 232, 0, 0, 0}, true, {8, 8, 8}},
        {{K::Indexed, 255, 0, 0, 0}, true, {238, 238, 238}},
        {{K::Rgb, 0, 1, 2, 3}, false, {1, 2, 3}},
    };
    // The cast makes the index print as a number, where a byte-wide type would print as a
    // character.
    for (const auto& c : cases) EXPECT_EQ(terminal_color_rgb(c.color, c.foreground), c.rgb) << int(c.color.index);
}

}  // namespace
}  // namespace trelvik
