/*
 * Lays out, edits and paints a wrapped multi-line text field, with the toolkit supplying input,
 * item ids and drawing. In each call wrapping_text_area reserves the item, measures the text,
 * loads the stored scroll and settles whether the field holds the keyboard; if it does, the mouse,
 * character and key handlers run in that order before drawing. They share one ActiveArea, which
 * outlives the frame, and a Frame, which lives for one call. Whoever changes the text must call
 * Frame::text_changed before using the layout again.
 */
#include "look/wrapping_text_area.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "lib/json/utf8.hpp"
#include "look/widgets.hpp"
#include "model/text_edit_state.hpp"
#include "model/text_layout.hpp"
#include "platform/toolkit_editing.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr float kWheelLines = 3;

// The field that holds the keyboard. Only one can, as with the toolkit's own
// editor state; coming back to the same field with its text unchanged keeps the
// caret and the undo history.
struct ActiveArea {
    // An id is compared together with its context, since the same id can occur in another ImGui
    // context and would bring this field's caret and undo steps along.
    const ImGuiContext* context = nullptr;
    ImGuiID id = 0;
    TextEditState edit;
    const char* block = nullptr;  // the text as the field left it: a text replaced
    std::size_t size = 0;         // from outside shows as another block or length
    float blink = 0;
    bool selecting = false;  // a drag that began in the text
    bool scrolling = false;  // a drag of the scroll bar's thumb
    float grab = 0;          // where on the thumb it was taken
};

ActiveArea& active_area() {
    // One record for the whole program, kept after the field loses the keyboard, so the caret and
    // undo steps are still there when the user returns.
    static ActiveArea area;
    return area;
}

bool same_text(const ActiveArea& area, const secure::SecretText& text) {
    return area.block == text.data() && area.size == text.size();
}

// Widths as the toolkit draws them: a character it cannot store in 16 bits shows
// as the replacement character, and a carriage return takes no room.
CharAdvance font_advance() {
    // The font and scale are captured here, so the result suits only the frame it was made in. A
    // font loaded at 16 and drawn at 20 has a scale of 1.25, which turns an advance of 8 into 10.
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    return [font, scale](unsigned code) {
        if (code == '\r') return 0.0f;
        if (code > 0xFFFF) code = 0xFFFD;
        return font->GetCharAdvance(static_cast<ImWchar>(code)) * scale;
    };
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// The geometry of one frame of the field.
struct Geometry {
    ImVec2 min, max;
    ImVec2 pad;
    float line_height = 0;
    float text_width = 0;  // the wrap width
    bool scrollbar = false;
    float scrollbar_width = 0;
    float visible_height() const { return max.y - min.y; }
    float content_height(std::size_t lines) const { return static_cast<float>(lines) * line_height + 2 * pad.y; }
};

// The thumb of the scroll bar: top and height on screen.
struct Thumb {
    float top = 0, height = 0;
};

// The thumb takes the share of the track that the view takes of the content, but not less than the
// style's minimum. With a track of 100 and a content of 400 it is 25 high; at scroll 150 of 300 it
// starts at 37.5.
Thumb thumb_of(const Geometry& g, float content, float scroll) {
    const float track = g.visible_height();
    const float height = std::max(track * track / content, ImGui::GetStyle().GrabMinSize);
    // An edit can shorten the text until it fits while this frame still draws the bar; the floor
    // of 1 then keeps the division below from zero.
    const float range = std::max(content - track, 1.0f);
    return {g.min.y + (track - height) * scroll / range, height};
}

// Holds references to the caller's text and scroll, so the scroll that handle_mouse sets is the
// one clamp_scroll limits. The layout is made when first asked for, and a reference to it must not
// be kept across text_changed.
class Frame {
public:
    // `measured`: a layout of the text at the geometry's width, when there is one.
    Frame(secure::SecretText& text, Geometry geometry, float& scroll, CharAdvance advance,
          std::optional<TextLayout> measured)
        : text_(text), g_(geometry), scroll_(scroll), advance_(std::move(advance)), layout_(std::move(measured)) {}

    TextLayout& layout() {
        if (!layout_) layout_.emplace(text_.view(), g_.text_width, advance_);
        return *layout_;
    }
    void text_changed() {
        layout_.reset();
        changed_ = true;
    }
    bool changed() const { return changed_; }
    float max_scroll() { return std::max(g_.content_height(layout().lines().size()) - g_.visible_height(), 0.0f); }

    // The line and x under a point on screen (lines above and below the view too).
    std::pair<std::size_t, float> point(ImVec2 at) {
        const float y = at.y - g_.min.y - g_.pad.y + scroll_;
        const float line = std::floor(y / g_.line_height);
        const std::size_t last = layout().lines().size() - 1;
        // The sign is tested before the cast, since converting a negative float to an unsigned
        // integer is undefined. Points beyond the text fall on the first or last line, so a drag
        // may leave the field.
        const std::size_t index = line < 0 ? 0 : std::min(static_cast<std::size_t>(line), last);
        return {index, at.x - g_.min.x - g_.pad.x};
    }

    // Scrolls so that the caret's line shows whole.
    void reveal_caret(const TextEditState& edit) {
        const std::size_t line = layout().line_of(edit.caret(), edit.upstream());
        const float top = static_cast<float>(line) * g_.line_height;
        const float view = g_.visible_height() - 2 * g_.pad.y;
        if (top < scroll_) scroll_ = top;
        else if (top + g_.line_height > scroll_ + view) scroll_ = top + g_.line_height - view;
        clamp_scroll();
    }
    void clamp_scroll() { scroll_ = std::clamp(scroll_, 0.0f, max_scroll()); }

    std::size_t page_lines() const {
        return static_cast<std::size_t>(
            std::max(1.0f, std::floor((g_.visible_height() - 2 * g_.pad.y) / g_.line_height)));
    }

private:
    secure::SecretText& text_;
    Geometry g_;
    float& scroll_;
    CharAdvance advance_;
    std::optional<TextLayout> layout_;
    bool changed_ = false;
};

void copy_selection(const TextEditState& edit, const secure::SecretText& text) {
    // The clipboard call wants a terminated string, which a view into the middle of the text is
    // not, hence the copy. Callers test for a selection first, so the clipboard is kept when
    // nothing is selected.
    const secure::SecureString copied(edit.selected(text.view()));
    ImGui::SetClipboardText(copied.c_str());
}

// Keys while the field holds the keyboard.
void handle_keys(ActiveArea& area, Frame& frame, secure::SecretText& text) {
    const ImGuiIO& io = ImGui::GetIO();
    TextEditState& edit = area.edit;
    const bool shift = io.KeyShift;
    const bool ctrl_only = io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    const bool shortcut = io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
    // Cleared below for a copy and when no key matches. If it stayed true, every frame would
    // scroll back to the caret and the wheel could not move the text away from it.
    bool moved = true;
    const auto move = [&](CaretMove how) { edit.move(frame.layout(), how, shift, frame.page_lines()); };
    const auto edited = [&](bool changed) {
        if (changed) frame.text_changed();
    };
    // One chain, so at most one key acts in a frame and the order counts: Shift+Delete, which
    // cuts, must stand before plain Delete, which would otherwise take it.
    if (key_pressed(ImGuiKey_LeftArrow)) move(io.KeyCtrl ? CaretMove::WordLeft : CaretMove::Left);
    else if (key_pressed(ImGuiKey_RightArrow)) move(io.KeyCtrl ? CaretMove::WordRight : CaretMove::Right);
    else if (key_pressed(ImGuiKey_UpArrow)) move(CaretMove::Up);
    else if (key_pressed(ImGuiKey_DownArrow)) move(CaretMove::Down);
    else if (key_pressed(ImGuiKey_PageUp)) move(CaretMove::PageUp);
    else if (key_pressed(ImGuiKey_PageDown)) move(CaretMove::PageDown);
    else if (key_pressed(ImGuiKey_Home)) move(io.KeyCtrl ? CaretMove::TextStart : CaretMove::LineStart);
    else if (key_pressed(ImGuiKey_End)) move(io.KeyCtrl ? CaretMove::TextEnd : CaretMove::LineEnd);
    else if (key_pressed(ImGuiKey_Delete) && io.KeyShift && !io.KeyCtrl) {
        if (edit.has_selection()) copy_selection(edit, text);
        edited(edit.erase_selection(text));
    } else if (key_pressed(ImGuiKey_Delete)) edited(edit.erase_forward(text));
    else if (key_pressed(ImGuiKey_Backspace)) edited(edit.backspace(text, io.KeyCtrl));
    else if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) edited(edit.type(text, "\n"));
    else if (shortcut && key_pressed(ImGuiKey_Z) && !shift) edited(edit.undo(text));
    else if (shortcut && (key_pressed(ImGuiKey_Y) || (key_pressed(ImGuiKey_Z) && shift))) edited(edit.redo(text));
    else if (ctrl_only && key_pressed(ImGuiKey_A)) edit.select_all(text.size());
    else if (ctrl_only && (key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_Insert))) {
        if (edit.has_selection()) copy_selection(edit, text);
        moved = false;
    } else if (ctrl_only && key_pressed(ImGuiKey_X)) {
        if (edit.has_selection()) copy_selection(edit, text);
        edited(edit.erase_selection(text));
    } else if ((ctrl_only && key_pressed(ImGuiKey_V)) || (io.KeyShift && !io.KeyCtrl && key_pressed(ImGuiKey_Insert))) {
        if (const char* clipboard = ImGui::GetClipboardText()) edited(edit.paste(text, clipboard));
    } else {
        moved = false;
    }
    if (moved) {
        area.blink = 0;
        frame.reveal_caret(edit);
    }
}

// Typed characters from the toolkit's input queue (the frame's share of the
// recorded input); they are this field's alone.
void handle_characters(ActiveArea& area, Frame& frame, secure::SecretText& text, bool take) {
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl with a letter is a shortcut, but AltGr (Ctrl and Alt) types characters.
    if (take && !(io.KeyCtrl && !io.KeyAlt) && !io.InputQueueCharacters.empty()) {
        secure::SecretString typed;
        // UTF-8 needs at most four bytes for a character, so the string does not grow while it is
        // filled and leaves no earlier buffer with typed text behind.
        typed.reserve(static_cast<std::size_t>(io.InputQueueCharacters.Size) * 4);
        for (const ImWchar c : io.InputQueueCharacters) json::append_utf8(typed, c);
        if (area.edit.type(text, typed)) {
            frame.text_changed();
            area.blink = 0;
            frame.reveal_caret(area.edit);
        }
        secure::wipe(typed);
    }
    // Refused characters are dropped too, or a widget drawn later in the frame could take them.
    io.InputQueueCharacters.resize(0);
}

void handle_mouse(ActiveArea& area, Frame& frame, const Geometry& g, float& scroll, bool hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    if (hovered && io.MouseClicked[0]) {
        area.blink = 0;
        const float content = g.content_height(frame.layout().lines().size());
        if (g.scrollbar && io.MousePos.x >= g.max.x - g.scrollbar_width) {
            // On the bar: the thumb is taken where it was hit, or brought under the pointer.
            Thumb thumb = thumb_of(g, content, scroll);
            if (io.MousePos.y < thumb.top || io.MousePos.y > thumb.top + thumb.height) {
                // The room the thumb can move in. With a field 100 high and a thumb of 25, a hit
                // 50 below the top gives (50 - 12.5) / 75, half of the scroll range, and centres
                // the thumb there.
                const float track = g.visible_height() - thumb.height;
                scroll = (io.MousePos.y - g.min.y - thumb.height / 2) / std::max(track, 1.0f) * frame.max_scroll();
                frame.clamp_scroll();
                // Near the ends the clamp stops the thumb short of the pointer, so its place is
                // worked out again before the grab offset is measured.
                thumb = thumb_of(g, content, scroll);
            }
            area.scrolling = true;
            area.grab = io.MousePos.y - thumb.top;
            return;
        }
        const auto [line, x] = frame.point(io.MousePos);
        const int clicks = io.MouseClickedCount[0];
        if (clicks == 2) {
            area.edit.select_word(frame.layout().text(), frame.layout().offset_at(line, x));
        } else if (clicks >= 3) {
            area.edit.select_line(frame.layout().text(), frame.layout().offset_at(line, x));
        } else {
            area.edit.place(frame.layout(), line, x, io.KeyShift);
        }
        area.selecting = true;
        return;
    }
    if (!io.MouseDown[0]) {
        area.selecting = area.scrolling = false;
        return;
    }
    if (area.scrolling) {
        const Thumb thumb = thumb_of(g, g.content_height(frame.layout().lines().size()), scroll);
        const float track = g.visible_height() - thumb.height;
        scroll = (io.MousePos.y - area.grab - g.min.y) / std::max(track, 1.0f) * frame.max_scroll();
        frame.clamp_scroll();
    } else if (area.selecting && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        // Only a moved pointer gets here, so holding the button still after a double or triple
        // click keeps the word or line it selected.
        const auto [line, x] = frame.point(io.MousePos);
        area.edit.place(frame.layout(), line, x, true);
        area.blink = 0;
        frame.reveal_caret(area.edit);
    }
}

// A draw list shows later shapes on top, so the order is frame, selection, text, caret, scroll
// bar. A null area means the field lacks the keyboard, and then neither selection nor caret is
// drawn.
void draw(ImDrawList* painter, Frame& frame, const Geometry& g, float scroll, const ActiveArea* area) {
    const ImGuiStyle& style = ImGui::GetStyle();
    painter->AddRectFilled(g.min, g.max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    if (style.FrameBorderSize > 0) {
        painter->AddRect(g.min, g.max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                         style.FrameBorderSize);
    }
    const TextLayout& layout = frame.layout();
    const float content = g.content_height(layout.lines().size());
    const ImVec2 clip_min(g.min.x + 1, g.min.y + 1);
    const ImVec2 clip_max(g.max.x - 1 - g.scrollbar_width, g.max.y - 1);
    painter->PushClipRect(clip_min, clip_max, true);
    const std::string_view text = layout.text();
    const float left = g.min.x + g.pad.x;
    const float top = g.min.y + g.pad.y - scroll;
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const bool selection = area && area->edit.has_selection();
    const std::size_t from = area ? area->edit.selection_begin() : 0;
    const std::size_t to = area ? area->edit.selection_end() : 0;
    const float newline_width = std::floor(ImGui::GetFont()->GetCharAdvance(' ') * 0.5f);
    for (std::size_t i = 0; i < layout.lines().size(); ++i) {
        const float y = top + static_cast<float>(i) * g.line_height;
        if (y + g.line_height < clip_min.y) continue;
        if (y > clip_max.y) break;
        const VisualLine& line = layout.lines()[i];
        // For "ab\ncd" with offsets 1 to 4 selected, the first line marks 1 to 2 and adds a narrow
        // strip for the line break; the second marks 3 to 4. A wrapped line gets no strip, as no
        // break ends it.
        if (selection && from <= line.end && to > line.begin) {
            const std::size_t first = std::max(from, line.begin);
            const std::size_t last = std::min(to, line.end);
            const bool through_newline = to > line.end && !layout.wraps_after(i);
            const float x0 = layout.x_of(i, first);
            const float x1 = layout.x_of(i, last) + (through_newline ? newline_width : 0);
            if (x1 > x0)
                painter->AddRectFilled(ImVec2(left + x0, y), ImVec2(left + x1, y + g.line_height), selection_colour);
        }
        if (line.end > line.begin)
            painter->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(left, y), text_colour,
                             text.data() + line.begin, text.data() + line.end);
    }
    if (area) {
        const ImGuiIO& io = ImGui::GetIO();
        // A blink of 0 shows the caret at once after a move or an edit; later it shows for 0.8
        // seconds of every 1.2.
        const bool shown = !io.ConfigInputTextCursorBlink || area->blink <= 0 || std::fmod(area->blink, 1.2f) <= 0.8f;
        if (shown) {
            const std::size_t line = layout.line_of(area->edit.caret(), area->edit.upstream());
            const float x = std::floor(left + layout.x_of(line, area->edit.caret()));
            const float y = std::floor(top + static_cast<float>(line) * g.line_height);
            painter->AddLine(ImVec2(x, y + 0.5f), ImVec2(x, y + g.line_height - 1.5f), text_colour);
        }
    }
    painter->PopClipRect();
    if (g.scrollbar) {
        const ImVec2 bar_min(g.max.x - g.scrollbar_width, g.min.y);
        painter->AddRectFilled(bar_min, g.max, ImGui::GetColorU32(ImGuiCol_ScrollbarBg), style.FrameRounding,
                               ImDrawFlags_RoundCornersRight);
        const Thumb thumb = thumb_of(g, content, scroll);
        const bool grabbed = area && area->scrolling;
        const bool over =
            ImGui::IsMouseHoveringRect(ImVec2(bar_min.x, thumb.top), ImVec2(g.max.x, thumb.top + thumb.height));
        const ImU32 colour = ImGui::GetColorU32(grabbed ? ImGuiCol_ScrollbarGrabActive
                                                : over  ? ImGuiCol_ScrollbarGrabHovered
                                                        : ImGuiCol_ScrollbarGrab);
        const float inset = 2;
        painter->AddRectFilled(ImVec2(bar_min.x + inset, thumb.top + inset),
                               ImVec2(g.max.x - inset, thumb.top + thumb.height - inset), colour,
                               style.ScrollbarRounding);
    }
}

}  // namespace

bool wrapping_text_area(const char* label, secure::SecretText& text, ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    if (size.x <= 0) size.x = ImGui::GetContentRegionAvail().x;
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, ImGui::GetFontSize() + 2 * style.FramePadding.y);
    const ImGuiID id = ImGui::GetID(label);
    Geometry g;
    g.min = ImGui::GetCursorScreenPos();
    g.max = ImVec2(g.min.x + size.x, g.min.y + size.y);
    g.pad = style.FramePadding;
    g.line_height = ImGui::GetFontSize();
    // One point of slack keeps the last character of a full line clear of the frame.
    g.text_width = std::max(size.x - 2 * g.pad.x - 1, 1.0f);

    const EditableItem item = add_editable_item(id, size.x, size.y);
    // Out of view nothing is measured or handled, and the stored scroll stays as it was.
    if (!item.visible) return false;
    if (item.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

    // Lines that do not fit wrap again beside a scroll bar.
    const CharAdvance advance = font_advance();
    std::optional<TextLayout> measured(std::in_place, text.view(), g.text_width, advance);
    if (g.content_height(measured->lines().size()) > size.y) {
        g.scrollbar = true;
        g.scrollbar_width = style.ScrollbarSize;
        // With a width of 300, padding 8 and a bar of 14, the text wraps at 283 first and at 269
        // beside the bar. The first layout has the wider lines, so it is dropped and Frame makes
        // its own.
        g.text_width = std::max(g.text_width - g.scrollbar_width, 1.0f);
        measured.reset();
    }
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float scroll = storage->GetFloat(id, 0.0f);
    Frame frame(text, g, scroll, advance, std::move(measured));

    ActiveArea& area = active_area();
    const ImGuiIO& io = ImGui::GetIO();
    // Read before start_editing can change it, since the steps below treat a field that had the
    // keyboard differently from one that gets it now.
    const bool was_active = active_id() == id;
    const bool clicked = item.hovered && io.MouseClicked[0];
    const bool by_keyboard = editing_requested(id);
    if (!was_active && (clicked || by_keyboard) && last_item_enabled()) start_editing(id);
    // A form greyed out while its action runs takes no more input.
    if (was_active && !last_item_enabled()) end_text_edit();
    const bool active = active_id() == id;
    if (active && (area.context != ImGui::GetCurrentContext() || area.id != id || !same_text(area, text))) {
        // Worked out before the record is overwritten. A field whose text was replaced from
        // outside keeps its TextEditState and is told of the new text; another field starts with a
        // fresh one.
        const bool same_field = area.context == ImGui::GetCurrentContext() && area.id == id;
        area.context = ImGui::GetCurrentContext();
        area.id = id;
        if (!same_field) area.edit = TextEditState();
        area.edit.text_replaced(text.view());
        area.selecting = area.scrolling = false;
    }
    if (active) {
        keep_editing();
        area.blink = was_active ? area.blink + io.DeltaTime : 0;
        handle_mouse(area, frame, g, scroll, item.hovered);
        // A frame's characters come before its keys, as the toolkit takes them (the
        // input hand-over cuts frames to match). The keys of the frame that handed
        // the keyboard over were meant for the widget that had it.
        handle_characters(area, frame, text, was_active || clicked);
        if (was_active) handle_keys(area, frame, text);
        // A click elsewhere ends the edit after this frame's input is handled. `active` keeps its
        // value, so the caret is still drawn this once.
        if (was_active && io.MouseClicked[0] && !item.hovered) end_text_edit();
    }
    // The wheel scrolls a text that does not fit; over one that fits, the form around it.
    if (g.scrollbar && item.hovered) take_mouse_wheel();
    if (item.hovered && io.MouseWheel != 0 && g.scrollbar) scroll -= io.MouseWheel * kWheelLines * g.line_height;
    // Needed without input too: a shorter text or a larger field can leave the stored scroll past
    // the end.
    frame.clamp_scroll();
    storage->SetFloat(id, scroll);

    draw(ImGui::GetWindowDrawList(), frame, g, scroll, active ? &area : nullptr);
    // Applies to the last item, which is still this field because draw only paints; an item added
    // in between would get the border instead.
    paint_state_border();
    if (active) {
        // Taken after the field's own edits, which can move or resize the text; otherwise the next
        // frame would take them for a replacement from outside.
        area.block = text.data();
        area.size = text.size();
    }
    return frame.changed();
}

}  // namespace trelvik
