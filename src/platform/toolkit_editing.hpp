// The part of the toolkit's internal state that a text editor of our own needs:
// being a stop of Tab and focus requests, taking the keyboard and the mouse wheel
// as the toolkit's text fields do. Implemented in toolkit_state.cpp, the one door
// to that state; kept apart so that the many users of toolkit_state.hpp do not
// depend on it.
#pragma once

namespace trelvik {

// An editable area that a widget of ours draws itself, added where the layout
// cursor stands: a stop of Tab and of focus requests, as the toolkit's own text
// fields are. `visible` is false when it is clipped away; `hovered` as the
// toolkit's widgets count it (its window on top, no other widget holding the
// pointer, not disabled).
struct EditableItem {
    bool visible = false;
    bool hovered = false;
};
EditableItem add_editable_item(unsigned id, float width, float height);

// Tab, a focus request (SetKeyboardFocusHere) or give_focus_back asks the editable
// item `id` to take the keyboard.
bool editing_requested(unsigned id);

// `id` takes the keyboard as a text field does: the arrow keys, Home, End and Page
// Up/Down go to it rather than to the keyboard navigation, and its window comes to
// the front. Tab and Escape stay with the navigation (Tab moves on, Escape ends).
void start_editing(unsigned id);

// Call every frame while the editable item holds the keyboard: character input
// keeps coming, and while no button is down the pointer may hover other widgets,
// so that a click elsewhere reaches them.
void keep_editing();

// The mouse wheel over the last item scrolls it, not the window around it, from the
// next frame on. Elsewhere it scrolls the window, also while the item is edited.
void take_mouse_wheel();

}  // namespace trelvik
