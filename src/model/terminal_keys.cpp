/*
 * Translates between the console's user and the remote shell: key presses and pastes become the
 * bytes to send, and screen colours become RGB values to paint. terminal_key tries copy and paste
 * first, then control codes, then the table of special keys. The functions keep no state, so the
 * caller passes in the modes the remote program has set, such as application cursor and bracketed
 * paste.
 */
#include "model/terminal_keys.hpp"

#include <array>

#include "platform/key_codes.hpp"

namespace trelvik {

namespace {

// A modifier takes precedence over the application cursor mode: Shift+Up is ESC [1;2A in both
// modes, while plain Up is ESC O A or ESC [A.
std::string cursor_key(char final, int modifier, bool application_cursor) {
    if (modifier >= 2) return std::string("\x1b[1;") + std::to_string(modifier) + final;
    return std::string(application_cursor ? "\x1bO" : "\x1b[") + final;
}

}  // namespace

TerminalKeyAction terminal_key(int key, int mods, bool application_cursor) {
    const bool shift = (mods & keys::mod_shift) != 0, alt = (mods & keys::mod_alt) != 0;
    const bool control = (mods & keys::mod_control) != 0, command = (mods & keys::mod_super) != 0;
    // Has to come before the control codes, or Control+Shift+C would send byte 3 instead of
    // copying. Other keys with these modifiers fall through to the rules below.
    if (command || (control && shift)) {
        if (key == keys::key_c) return {TerminalKeyAction::Kind::Copy, {}};
        if (key == keys::key_v) return {TerminalKeyAction::Kind::Paste, {}};
    }
    if (control && !alt) {
        // Relies on the letter key codes being consecutive: A gives 1, C gives 3, Z gives 26.
        if (key >= keys::key_a && key <= keys::key_z)
            return {TerminalKeyAction::Kind::Bytes, std::string(1, static_cast<char>(key - keys::key_a + 1))};
        if (key == keys::key_space) return {TerminalKeyAction::Kind::Bytes, std::string(1, '\0')};
    }
    // xterm's modifier number is 1 plus a bit for each modifier, so Shift+Control is 1 + 1 + 4 = 6
    // and no modifier is 1, which cursor_key leaves out.
    const int modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0);
    std::string bytes;
    switch (key) {
        case keys::key_up: bytes = cursor_key('A', modifier, application_cursor); break;
        case keys::key_down: bytes = cursor_key('B', modifier, application_cursor); break;
        case keys::key_right: bytes = cursor_key('C', modifier, application_cursor); break;
        case keys::key_left: bytes = cursor_key('D', modifier, application_cursor); break;
        case keys::key_home: bytes = cursor_key('H', modifier, application_cursor); break;
        case keys::key_end: bytes = cursor_key('F', modifier, application_cursor); break;
        case keys::key_escape: bytes = "\x1b"; break;
        case keys::key_tab: bytes = shift ? "\x1b[Z" : "\t"; break;
        case keys::key_backspace: bytes = "\x7f"; break;
        case keys::key_enter:
        case keys::key_kp_enter: bytes = "\r"; break;
        case keys::key_insert: bytes = "\x1b[2~"; break;
        case keys::key_delete: bytes = "\x1b[3~"; break;
        case keys::key_page_up: bytes = "\x1b[5~"; break;
        case keys::key_page_down: bytes = "\x1b[6~"; break;
        case keys::key_f1: bytes = "\x1bOP"; break;
        case keys::key_f2: bytes = "\x1bOQ"; break;
        case keys::key_f3: bytes = "\x1bOR"; break;
        case keys::key_f4: bytes = "\x1bOS"; break;
        case keys::key_f5: bytes = "\x1b[15~"; break;
        case keys::key_f6: bytes = "\x1b[17~"; break;
        case keys::key_f7: bytes = "\x1b[18~"; break;
        case keys::key_f8: bytes = "\x1b[19~"; break;
        case keys::key_f9: bytes = "\x1b[20~"; break;
        case keys::key_f10: bytes = "\x1b[21~"; break;
        case keys::key_f11: bytes = "\x1b[23~"; break;
        case keys::key_f12: bytes = "\x1b[24~"; break;
        // Plain letters and digits land here and return empty bytes, as does Control+Alt with a
        // letter.
        default: break;
    }
    return {TerminalKeyAction::Kind::Bytes, std::move(bytes)};
}

std::string sanitize_paste(std::string_view text, bool bracketed_paste) {
    std::string out;
    // The 12 extra bytes are the two markers of six bytes each.
    out.reserve(text.size() + 12);
    if (bracketed_paste) out += "\x1b[200~";
    // Without ESC, a copy of the closing marker within the text cannot end the bracketed paste
    // early.
    for (char c : text)
        if (c != '\x1b') out += c;
    if (bracketed_paste) out += "\x1b[201~";
    return out;
}

TerminalRgb terminal_color_rgb(const TerminalColor& color, bool foreground) {
    static constexpr std::array<TerminalRgb, 16> base{{
        {0x0C, 0x12, 0x19},
        {0xDC, 0x50, 0x50},
        {0x6E, 0xBE, 0x78},
        {0xDC, 0xB9, 0x5A},
        {0x5F, 0x9B, 0xE1},
        {0xBE, 0x7D, 0xD2},
        {0x50, 0xBE, 0xC3},
        {0xD2, 0xDA, 0xE2},
        {0x69, 0x78, 0x87},
        {0xFF, 0x6E, 0x6E},
        {0x96, 0xDC, 0x96},
        {0xF5, 0xDC, 0x82},
        {0x8C, 0xBE, 0xFF},
        {0xE1, 0xA5, 0xF5},
        {0x82, 0xE6, 0xEB},
        {0xF5, 0xF8, 0xFA},
    }};
    switch (color.kind) {
        case TerminalColor::Kind::Default:
            // Only the default colour depends on `foreground`; its background equals base colour
            // 0.
            return foreground ? TerminalRgb{0xE9, 0xF1, 0xF7} : TerminalRgb{0x0C, 0x12, 0x19};
        case TerminalColor::Kind::Rgb: return {color.red, color.green, color.blue};
        case TerminalColor::Kind::Indexed: break;
    }
    const int index = color.index;
    if (index < 16) return base[static_cast<std::size_t>(index)];
    if (index < 232) {
        const int n = index - 16;
        const auto level = [](int c) { return static_cast<std::uint8_t>(c == 0 ? 0 : 40 * c + 55); };
        // The cube index holds red, green and blue as base-6 digits. Index 196 gives n = 180,
        // digits 5, 0, 0 and so the colour 255, 0, 0; digit 1 gives 95.
        return {level(n / 36), level((n / 6) % 6), level(n % 6)};
    }
    // Steps of 10 from 8 at index 232 up to 238 at index 255, so the ramp contains neither pure
    // black nor pure white.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

}  // namespace trelvik
