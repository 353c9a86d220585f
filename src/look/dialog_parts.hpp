// The pieces every dialog is built from: its width and scroll heights, the title
// line, the framed box, the read-only text view, the footer row laid out from
// right to left, and the plain Escape key. Each labelled piece records itself in
// the access tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "look/theme.hpp"

namespace trelvik {

// min(max_width, content_width - 64), never below 1.
float dialog_width(float max_width, float content_width);
// content_height - reserved, kept within [low, high].
float scroll_height(float content_height, float reserved, float low, float high);
// The window's content size (the main viewport's work area).
ImVec2 window_content_size();

// The dialog's title as a 24-point label, then 4 points of space.
void dialog_title(std::string_view title);

// A plain label (`wrap`: wrapping at the available width).
void text_label(std::string_view text, bool wrap = true);

// A checkbox bound to `value` whose label wraps at the available width; true when
// clicked (the box or its label).
bool labelled_checkbox(const char* label, bool& value);
// A toolkit button of at least `height` (0: natural).
bool plain_button(const char* label, float height = 0);

// The Escape key pressed without modifiers; the press is taken out of the
// toolkit's input so nothing else sees it. Call it once a frame inside the dialog's
// window: a press that closed a drop-down or menu of the window counts as no press.
bool plain_escape_pressed();

// A multi-line area as wide as `width` (<= 0: the available width) whose text can
// be selected and copied but never changed; long lines wrap at its edge for display
// while a copy takes the text as it is. `label` is its accessible name; a `secret`
// text is never written into the access tree. Secrets and `code` are set in the
// monospace face. The area is as high as its text, at least `min_height`.
// A plain view puts what the user copies (Ctrl+C, Ctrl+Insert) on the clipboard
// itself; a `secret` view never does but returns it, and the caller hands it to
// its guarded copy path for secrets, which wipes it.
std::optional<std::string> readonly_text_view(const char* label, const std::string& text, float width = 0,
                                              bool secret = false, bool code = false, float min_height = 0);
// The same area under the widget id `id`, not recorded in the access tree (for a
// caller that records it under a name of its own).
std::optional<std::string> readonly_text_area(const char* id, const std::string& text, float width = 0,
                                              bool secret = false, bool code = false, float min_height = 0);

// The fill, optional 1-point outline and corner radius of a FramedBox that is
// not in the theme's faint colour.
struct BoxLook {
    Rgb fill;
    std::optional<Rgb> stroke;
    float radius = 6.0f;
};

// A frame around what is drawn between begin and end, with the given inner
// margins: by default in the theme's faint colour with a 6-point corner radius.
// Content sees `inner_width` as its width and wraps text at the frame's inner edge.
class FramedBox {
public:
    explicit FramedBox(ImVec2 margin = ImVec2(12, 12), float width = 0, std::optional<BoxLook> look = std::nullopt);
    ~FramedBox();
    FramedBox(const FramedBox&) = delete;
    FramedBox& operator=(const FramedBox&) = delete;
    float inner_width() const { return inner_width_; }

private:
    ImVec2 start_;
    ImVec2 margin_;
    float width_;
    float inner_width_;
    std::optional<BoxLook> look_;
};

// The footer: 4 points of space, a separator, then one row as high as an
// interactive row whose buttons stand from right to left; the first button is
// the main action at the right edge.
class FooterRow {
public:
    FooterRow();
    ~FooterRow();
    FooterRow(const FooterRow&) = delete;
    FooterRow& operator=(const FooterRow&) = delete;
    bool button(const char* label, bool enabled = true);

private:
    float left_, right_, top_, height_;
    bool first_ = true;
};

}  // namespace trelvik
