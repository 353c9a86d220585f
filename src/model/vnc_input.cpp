/*
 * Turns window input events into a bounded queue of key and pointer events for the remote desktop.
 * translate_vnc_input walks a batch in order and hands each event to Translation, which changes
 * the shared VncInput: queue, pressed keysyms, held buttons and last pointer position. Whatever is
 * recorded as held has a queue place reserved for its release, so releases are queued without
 * asking for room. Modifiers are synchronised before the key or button they belong to, so that the
 * remote side sees them in the right order.
 */
#include "model/vnc_input.hpp"

#include <utf8proc.h>

#include <bit>
#include <cmath>

#include "model/vnc_frames.hpp"
#include "platform/key_codes.hpp"

namespace trelvik {

namespace {

// X11 keysyms of the left-hand modifiers. The right-hand keys map to the same ones, so the remote
// side sees one key per modifier.
constexpr std::uint32_t kShift = 0xFFE1, kControl = 0xFFE3, kAlt = 0xFFE9, kCommand = 0xFFEB;

bool held(const VncInput& input, std::uint32_t keysym) { return input.pressed.count(keysym) > 0; }

// A new key takes two places, the press and the reserved release, so callers check for that room
// first. A repeat is already in `pressed` and takes one.
void press_key(VncInput& input, std::uint32_t keysym) {
    input.pressed.insert(keysym);
    input.queue.push_back(VncInputEvent::key(keysym, true));
}

// Takes the keysym by value, because callers pass an element of `pressed` that the erase destroys
// before the event is built. The reserved place becomes the queued event, so room does not shrink.
void release_key(VncInput& input, std::uint32_t keysym) {
    input.pressed.erase(keysym);
    input.queue.push_back(VncInputEvent::key(keysym, false));
}

// The modifier bit a modifier key stands for; 0 for every other key.
int modifier_bit(int key) {
    switch (key) {
        case keys::key_left_shift:
        case keys::key_right_shift: return keys::mod_shift;
        case keys::key_left_control:
        case keys::key_right_control: return keys::mod_control;
        case keys::key_left_alt:
        case keys::key_right_alt: return keys::mod_alt;
        case keys::key_left_super:
        case keys::key_right_super: return keys::mod_super;
        default: return 0;
    }
}

bool letter_or_digit(int key) {
    return (key >= keys::key_a && key <= keys::key_z) || (key >= keys::key_0 && key <= keys::key_9);
}

std::uint8_t button_bit(int button) {
    switch (button) {
        case keys::mouse_left: return 1;
        case keys::mouse_middle: return 2;
        case keys::mouse_right: return 4;
        default: return 0;
    }
}

struct Translation {
    VncInput& input;
    const VncViewerInfo& viewer;

    std::int32_t remote_x(float x) const {
        return vnc_remote_coordinate(x, viewer.image.left, viewer.image.width, viewer.remote_width);
    }
    std::int32_t remote_y(float y) const {
        return vnc_remote_coordinate(y, viewer.image.top, viewer.image.height, viewer.remote_height);
    }
    // The pointer must be inside the interaction area and, if a topmost_at test is given, not
    // covered by something else.
    bool over_viewer(VncPoint p) const {
        return viewer.enabled && viewer.interaction.contains(p) && (!viewer.topmost_at || viewer.topmost_at(p));
    }
    void set_last_remote(VncPoint p) {
        input.last_remote_x = remote_x(p.x);
        input.last_remote_y = remote_y(p.y);
    }

    void text(const std::u32string_view characters) {
        for (const char32_t c : characters) {
            // A character needs its press and release together; when fewer than two places are
            // left, the rest of the text is dropped rather than leaving a key half sent.
            if (input.room() < 2) return;
            const std::uint32_t keysym = vnc_text_keysym(static_cast<std::uint32_t>(c));
            // The key is already down through a key event, so only another press is sent and the
            // release is left to that key's own event.
            if (held(input, keysym)) {
                input.queue.push_back(VncInputEvent::key(keysym, true));
                continue;
            }
            press_key(input, keysym);
            release_key(input, keysym);
        }
    }

    void key(const InputEvent& e) {
        if (const int bit = modifier_bit(e.key)) {
            // The window system reports the modifiers as they were before this key.
            const int mods = e.action == keys::release ? (e.mods & ~bit) : (e.mods | bit);
            // Without focus, modifiers still follow while a button is held, so Shift can change
            // during a drag.
            if (viewer.focused || input.buttons != 0) sync_vnc_modifiers(input, mods);
            return;
        }
        if (!viewer.focused) return;
        sync_vnc_modifiers(input, e.mods);
        const std::optional<std::uint32_t> keysym = vnc_keysym(e.key);
        if (!keysym) return;
        // Handled before the letter test below: after Ctrl+C, Ctrl may be let go first, and the
        // release of C must still go out although it no longer looks like a chord.
        if (e.action == keys::release) {
            if (held(input, *keysym)) release_key(input, *keysym);
            return;
        }
        // With Alt, Control or Super held, letters and digits are sent as keys; Shift alone does
        // not count, since it only changes the typed character.
        const bool chord = (e.mods & (keys::mod_alt | keys::mod_control | keys::mod_super)) != 0;
        if (letter_or_digit(e.key) && !chord) return;  // typed characters come as text
        const bool repeat = held(input, *keysym);
        if (input.room() < (repeat ? 1u : 2u)) return;
        press_key(input, *keysym);
    }

    void move(VncPoint p) {
        input.last_pointer = p;
        // With a button held, the move counts even outside the viewer, so a drag goes on along the
        // picture's edge. Otherwise leaving the viewer also drops a partly turned wheel step.
        if (input.buttons == 0 && !over_viewer(p)) {
            input.wheel_remainder = 0;
            return;
        }
        set_last_remote(p);
        const VncInputEvent moved =
            VncInputEvent::pointer(input.last_remote_x, input.last_remote_y, input.buttons, true);
        // Successive moves collapse into the newest one, which works even with a full queue. A
        // click in between is not a motion event, so positions before and after it stay separate.
        if (!input.queue.empty() && input.queue.back().type == VncInputEvent::Type::Pointer &&
            input.queue.back().motion) {
            input.queue.back() = moved;
            return;
        }
        if (input.room() > 0) input.queue.push_back(moved);
    }

    void button(const InputEvent& e) {
        const VncPoint p{static_cast<float>(e.x), static_cast<float>(e.y)};
        input.last_pointer = p;
        const std::uint8_t bit = button_bit(e.button);
        if (bit == 0) return;
        if (e.action == keys::press) {
            // A press must begin over the viewer, while the release below is accepted anywhere, or
            // a drag ending outside would leave the button held remotely.
            if (!over_viewer(p)) return;
            sync_vnc_modifiers(input, e.mods);
            // Checked after the modifier sync because that may have used up room. The two places
            // are the press and its reserved release.
            if ((input.buttons & bit) != 0 || input.room() < 2) return;
            input.buttons = static_cast<std::uint8_t>(input.buttons | bit);
        } else if (e.action == keys::release && (input.buttons & bit) != 0) {
            sync_vnc_modifiers(input, e.mods);
            input.buttons = static_cast<std::uint8_t>(input.buttons & ~bit);
        } else {
            return;
        }
        set_last_remote(p);
        input.queue.push_back(VncInputEvent::pointer(input.last_remote_x, input.last_remote_y, input.buttons));
    }

    // Scroll offsets of the window system count in lines.
    void wheel(double lines) {
        if (lines == 0 || !input.last_pointer || !over_viewer(*input.last_pointer)) return;
        if (!std::isfinite(lines)) return;
        const std::int64_t n = vnc_wheel_steps(input.wheel_remainder, lines);
        if (n == 0) return;
        // The remote protocol has no wheel event: a step is a press and release of button 4 (bit
        // 8, up) or button 5 (bit 16, down).
        const auto bit = static_cast<std::uint8_t>(n > 0 ? 8 : 16);
        // Each step takes two places, so a scroll of 5 with room for 6 events sends 3 steps; the
        // other 2 are dropped, not carried over.
        const std::uint64_t steps =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n > 0 ? n : -n), input.room() / 2);
        set_last_remote(*input.last_pointer);
        for (std::uint64_t i = 0; i < steps; ++i) {
            input.queue.push_back(VncInputEvent::pointer(input.last_remote_x, input.last_remote_y,
                                                         static_cast<std::uint8_t>(input.buttons | bit)));
            // Repeats the buttons really held, so that scrolling during a drag does not let go of
            // the dragging button.
            input.queue.push_back(VncInputEvent::pointer(input.last_remote_x, input.last_remote_y, input.buttons));
        }
    }
};

}  // namespace

trelvik::Json VncInputEvent::to_json() const {
    // The motion flag is left out, as it only serves to merge moves in the queue.
    if (type == Type::Key) return {{"type", "key"}, {"code", code}, {"down", down}};
    return {{"type", "pointer"}, {"x", x}, {"y", y}, {"buttons", buttons}};
}

// Counts one place for each queued event, pressed key and held button. With 10 events, 2 keys and
// 1 button, 13 places are used.
std::size_t VncInput::room() const {
    const std::size_t used = queue.size() + pressed.size() + static_cast<std::size_t>(std::popcount(buttons));
    return used >= kLimit ? 0 : kLimit - used;
}

void sync_vnc_modifiers(VncInput& input, int mods) {
    static constexpr std::pair<int, std::uint32_t> kModifiers[] = {
        {keys::mod_shift, kShift}, {keys::mod_control, kControl}, {keys::mod_alt, kAlt}, {keys::mod_super, kCommand}};
    for (const auto& [bit, keysym] : kModifiers) {
        const bool down = (mods & bit) != 0;
        // A press that finds no room is skipped without being recorded as held, so the next call
        // with the same modifiers tries again. Releases need no check.
        if (down && !held(input, keysym) && input.room() >= 2) press_key(input, keysym);
        else if (!down && held(input, keysym)) release_key(input, keysym);
    }
}

namespace {

// The remote side would keep a held button down: it is let go where the pointer
// last was, and where the pointer is becomes unknown.
void forget_pointer(VncInput& input) {
    // Must run before the position is forgotten, and sends one event for all held buttons
    // together.
    if (input.buttons != 0) {
        input.queue.push_back(VncInputEvent::pointer(input.last_remote_x, input.last_remote_y, 0));
        input.buttons = 0;
    }
    input.last_pointer.reset();
    input.wheel_remainder = 0;
}

}  // namespace

// Buttons go first, so a drag ends while its modifiers are still down.
void vnc_release_all(VncInput& input) {
    forget_pointer(input);
    while (!input.pressed.empty()) release_key(input, *input.pressed.begin());
}

void translate_vnc_input(VncInput& input, const InputEvents& events, std::optional<VncPoint> toolkit_pointer,
                         const VncViewerInfo& viewer) {
    // Lets the wheel work before the first mouse move has been reported; a position already known
    // from events is kept.
    if (!input.last_pointer && toolkit_pointer) input.last_pointer = toolkit_pointer;
    Translation t{input, viewer};
    bool window_focused = true;
    for (const InputEvent& e : events) {
        if (e.kind == InputKind::Focus) {
            // Keys let go while another window has the focus are not reported here, so everything
            // held is released at once. Later events of the batch are ignored until the focus
            // returns.
            if (!e.focused) vnc_release_all(input);
            window_focused = e.focused;
            continue;
        }
        if (!window_focused) continue;
        switch (e.kind) {
            case InputKind::Char:
                if (viewer.focused) {
                    const char32_t c = static_cast<char32_t>(e.codepoint);
                    t.text(std::u32string_view(&c, 1));
                }
                break;
            case InputKind::Paste:
                // The pasted text is decoded completely and then typed character by character,
                // under the same room limit as typing.
                if (viewer.focused) {
                    std::u32string characters;
                    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(e.text.data());
                    for (std::size_t i = 0; i < e.text.size();) {
                        utf8proc_int32_t c = 0;
                        const auto n =
                            utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(e.text.size() - i), &c);
                        if (n <= 0) {  // a byte that is not UTF-8 is skipped
                            ++i;
                            continue;
                        }
                        characters.push_back(static_cast<char32_t>(c));
                        i += static_cast<std::size_t>(n);
                    }
                    t.text(characters);
                }
                break;
            case InputKind::Key: t.key(e); break;
            case InputKind::MouseMove: t.move({static_cast<float>(e.x), static_cast<float>(e.y)}); break;
            case InputKind::MouseButton: t.button(e); break;
            case InputKind::Scroll: t.wheel(e.y); break;
            case InputKind::PointerLeft: forget_pointer(input); break;
            default: break;
        }
    }
    // Once the viewer has lost the focus, key releases no longer reach it, so held keys are let go
    // here. While a button is held this waits, to keep the modifiers of a running drag.
    if (!viewer.focused && input.buttons == 0)
        while (!input.pressed.empty()) release_key(input, *input.pressed.begin());
}

}  // namespace trelvik
