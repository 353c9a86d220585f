// The one door to the toolkit's internal state: which widget holds the keyboard
// and handing it over, the text editor's private buffers, whether the last item
// was disabled, and the current window's scroll. Everything else in the
// application uses the toolkit's public interface only.
#pragma once

#include <optional>

namespace trelvik {

// The widget that holds keyboard focus (toolkit ids).
struct FocusedWidget {
    unsigned id = 0;
    unsigned window = 0;
    bool text_field = false;  // was being edited: gets its text cursor back
};

// The widget being edited, else the one the keyboard navigates; none without a
// toolkit context.
std::optional<FocusedWidget> focused_widget();

// Focuses the widget's window and widget again; a text field is entered again in
// the next frame, keeping its cursor.
void give_focus_back(const FocusedWidget& widget);

// Controls drawn between these are stops of Tab as text fields are: Tab moves the
// keyboard onto them without pressing them (Space and Enter then do). Child
// windows begun in between take part in their parent's Tab order.
void begin_tab_stops();
void end_tab_stops();
// Call once a frame before the controls: after a Tab the control the keyboard
// rests on shows it (and takes Space and Enter), also after a click.
void show_keyboard_after_tab();

// The keyboard navigation rests on the widget `id`.
bool holds_nav_focus(unsigned id);
// The keyboard navigation moved onto `id` in this frame.
bool nav_just_moved_to(unsigned id);
// Moves the keyboard to the widget `id` of the current window, ending another
// widget's edit.
void focus_in_current_window(unsigned id);

// The current window was already on screen in the previous frame, so the pointer
// reaches what it draws. A window that appears (a menu, a popup) is drawn hidden
// in its first frame and takes the pointer only from the frame after it shows.
// True without a toolkit context or outside a window.
bool current_window_settled();

// The id of the last item drawn, and of the widget that holds the keyboard.
unsigned last_item_id();
unsigned active_id();
// Drops the arrow-key move the keyboard navigation is about to make.
void cancel_nav_move();
// Closes every open popup (a menu and its submenus), keeping the focus where it was.
void close_all_popups();

// The selection [first, last) in characters of the text editor while it edits the
// widget `id`, the cursor alone when nothing is selected; none otherwise.
struct TextSelection {
    int first = 0, last = 0;
};
std::optional<TextSelection> text_selection(unsigned id);

// The wrap position a caller set for text in the current window (window-local x;
// 0 the window's edge), or none when text does not wrap.
std::optional<float> text_wrap_position();

// Ends the active widget's edit (a text field stops editing); nothing without a context.
void end_text_edit();

// True while no widget holds the keyboard and none is about to receive it. A
// pressed mouse button is about to hand it to what it points at.
bool keyboard_free();

// Call at the start of a frame. A click wins over a keyboard focus the program
// asked for a few frames before: the toolkit hands such a focus over late and
// ignores the pointer in the frame it does, so a press in that frame would be
// lost and the requested field would take the keyboard instead.
void let_click_win_over_focus_request();

// No editor is active, but the text editor's buffers still belong to one.
bool text_edit_left_behind();

// Zeros the toolkit's edit copies: entirely when no text editor is active, else
// everything beyond the active editor's text and its undo records. Call it when a
// password editor was left (input_password does) and when a form with password
// fields is closed.
void wipe_text_edit_leftovers();

// The last item was drawn disabled.
bool last_item_enabled();

// The current window's position, size and scroll, in screen points.
struct WindowGeometry {
    float x = 0, y = 0;
    float height = 0;
    float scroll_x = 0, scroll_y = 0;
};
WindowGeometry current_window_geometry();

// Decodes one UTF-8 character at `p`: its length in bytes (0 at the end).
int decode_utf8_char(unsigned* character, const char* p, const char* end);

// The end of a label's shown part: before "##" and what follows it.
const char* rendered_text_end(const char* text);

// A vertical separator between items of one row.
void vertical_separator();

}  // namespace trelvik
