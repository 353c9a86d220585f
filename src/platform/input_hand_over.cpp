#include "platform/input_hand_over.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>

#include "lib/secure/secure_memory.hpp"

namespace trelvik {
namespace {

bool changes_state(const InputEvent& e) {
    return (e.kind == InputKind::Key || e.kind == InputKind::MouseButton) &&
           (e.action == GLFW_PRESS || e.action == GLFW_RELEASE);
}

// A key press that makes no character: a modifier, a shortcut's key or an editing
// key. The window system delivers a key's character right after its press.
bool makes_no_text(const InputEvents& events, std::size_t i) {
    const InputEvent& e = events[i];
    if (e.kind != InputKind::Key || e.action != GLFW_PRESS) return false;
    return i + 1 == events.size() || events[i + 1].kind != InputKind::Char;
}

// What one frame's events already hold.
class FrameSlice {
public:
    bool empty() const { return count_ == 0; }

    // Whether events[i] can join the frame without the toolkit seeing it out of order.
    bool fits(const InputEvents& events, std::size_t i) const {
        if (empty()) return true;
        const InputEvent& e = events[i];
        if (focus_ || e.kind == InputKind::Focus) return false;  // losing focus lets go of every key
        if (changes_state(e)) {
            // A state read once per frame shows one change of each key or button, and
            // a release after a press would hide the press (and a modifier let go
            // would hide the shortcut it was part of).
            if (std::find(changed_.begin(), changed_.end(), code_of(e)) != changed_.end()) return false;
            if (e.action == GLFW_RELEASE && pressed_) return false;
        }
        switch (e.kind) {
            case InputKind::Key:
                // The toolkit takes a frame's characters before its keys, and drops them
                // while Ctrl is down.
                if (makes_no_text(events, i) && text_) return false;
                return !button_;
            case InputKind::Char: return !shortcut_ && !button_;
            case InputKind::MouseButton: return !keyboard_;
            case InputKind::MouseMove:
            case InputKind::PointerLeft: return !button_;  // a click counts where it happened
            case InputKind::Scroll:
            case InputKind::Paste:
            case InputKind::Focus: return true;
        }
        return true;
    }

    void add(const InputEvents& events, std::size_t i) {
        const InputEvent& e = events[i];
        ++count_;
        if (changes_state(e)) {
            changed_.push_back(code_of(e));
            if (e.action == GLFW_PRESS) pressed_ = true;
        }
        focus_ = focus_ || e.kind == InputKind::Focus;
        shortcut_ = shortcut_ || makes_no_text(events, i);
        text_ = text_ || e.kind == InputKind::Char;
        keyboard_ = keyboard_ || e.kind == InputKind::Key || e.kind == InputKind::Char;
        button_ = button_ || e.kind == InputKind::MouseButton;
    }

private:
    // Keys and buttons apart: buttons as negative codes below every key.
    static int code_of(const InputEvent& e) { return e.kind == InputKind::Key ? e.key : -1000 - e.button; }

    std::size_t count_ = 0;
    std::vector<int> changed_;
    bool pressed_ = false;
    bool focus_ = false;
    bool shortcut_ = false;
    bool text_ = false;
    bool keyboard_ = false;
    bool button_ = false;
};

}  // namespace

void InputHandOver::add(InputEvents events) {
    events_.insert(events_.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    for (auto& e : events) secure::wipe(e.text);
}

InputEvents InputHandOver::next_frame() {
    FrameSlice slice;
    std::size_t n = 0;
    while (n < events_.size() && slice.fits(events_, n)) slice.add(events_, n++);
    InputEvents frame(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    // Pasted text can be a secret: the copies left behind are wiped, the frame's
    // own after the frame.
    for (std::size_t i = 0; i < n; ++i) secure::wipe(events_[i].text);
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    return frame;
}

}  // namespace trelvik
