// The VNC viewer's input: the frame's keyboard and pointer events turned into
// the events the remote desktop receives (X11 keysyms, button masks), with the
// keys and buttons held there, so that every press can be released again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>

#include "lib/json/json.hpp"

#include "platform/input_events.hpp"

namespace trelvik {

struct VncInputEvent {
    enum class Type { Key, Pointer } type = Type::Key;
    std::uint32_t code = 0;     // keysym (Key)
    bool down = false;          // (Key)
    std::int32_t x = 0, y = 0;  // remote pixels (Pointer)
    std::uint8_t buttons = 0;   // held after this event: 1 left, 2 middle, 4 right, 8 wheel up, 16 wheel down
    bool motion = false;        // queued for a move: the next move may overwrite it; never sent

    static VncInputEvent key(std::uint32_t code, bool down) { return {Type::Key, code, down, 0, 0, 0, false}; }
    static VncInputEvent pointer(std::int32_t x, std::int32_t y, std::uint8_t buttons, bool motion = false) {
        return {Type::Pointer, 0, false, x, y, buttons, motion};
    }
    bool operator==(const VncInputEvent&) const = default;
    trelvik::Json to_json() const;
};

struct VncPoint {
    float x = 0, y = 0;
};

struct VncInput {
    // Queued events plus held keys plus held buttons never exceed this: every
    // press keeps the place of its release.
    static constexpr std::size_t kLimit = 4096;

    std::deque<VncInputEvent> queue;
    std::set<std::uint32_t> pressed;  // keysyms held at the remote side
    std::uint8_t buttons = 0;         // bits 1, 2, 4
    std::int32_t last_remote_x = 0, last_remote_y = 0;
    std::optional<VncPoint> last_pointer;
    double wheel_remainder = 0;

    std::size_t room() const;
    void reset() { *this = VncInput{}; }
};

struct VncRect {
    float left = 0, top = 0, width = 0, height = 0;
    bool contains(VncPoint p) const { return p.x >= left && p.y >= top && p.x <= left + width && p.y <= top + height; }
};

// What the viewer tells the translation about itself this frame.
struct VncViewerInfo {
    VncRect image;        // where the desktop is drawn (for scaling)
    VncRect interaction;  // where it takes the pointer
    bool enabled = true;
    bool focused = false;  // the image holds the keyboard
    std::uint64_t remote_width = 0, remote_height = 0;
    // Whether the viewer is the topmost layer at a point (a popup or dialog over it is not).
    std::function<bool(VncPoint)> topmost_at;
};

// The modifier bits (Shift, Control, Alt, Super = Command) against the held
// modifier keysyms: presses when room allows, releases always.
void sync_vnc_modifiers(VncInput& input, int mods);
// Queues the release of every held button and key.
void vnc_release_all(VncInput& input);
// Queues the frame's events for the remote desktop.
void translate_vnc_input(VncInput& input, const InputEvents& events, std::optional<VncPoint> toolkit_pointer,
                         const VncViewerInfo& viewer);

}  // namespace trelvik
