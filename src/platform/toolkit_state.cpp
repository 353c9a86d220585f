/*
 * Reads and changes Dear ImGui's internal context on behalf of the application's widgets. Most
 * functions look at or set fields of the current context directly, so they depend on the point in
 * the frame at which they are called. Focus moves by setting the navigation id, and a text field
 * is re-entered through an activation request that the toolkit picks up a frame later. An editor
 * of our own calls add_editable_item(), then editing_requested(), then start_editing() once and
 * keep_editing() while it is active. Wiping distinguishes a live text edit from one that has
 * ended, because a live edit still needs part of the buffers.
 */
#include "platform/toolkit_state.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <openssl/crypto.h>

#include "platform/toolkit_editing.hpp"

namespace trelvik {

namespace {

// Clears from element `from` to the end of the capacity, not of the size, since text that has been
// shortened remains beyond the size. With a capacity of 64 two-byte elements and `from` 10, 54
// elements or 108 bytes are zeroed. The vector's size is left as it is.
template <class T>
void zero_tail(ImVector<T>& v, int from) {
    if (!v.Data || v.Capacity <= 0) return;
    if (from < 0) from = 0;
    if (from >= v.Capacity) return;
    OPENSSL_cleanse(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(T));
}

}  // namespace

// Remembers the first and last frame of the run in which it was called for this window; a frame
// without a call ends the run. Hidden in frame 100, a window gets false; frame 101 starts the run
// and gives 101 < 101, false; frame 102 gives 101 < 102, true. Further calls within one frame give
// the same answer.
bool current_window_settled() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || !context->CurrentWindow) return true;
    ImGuiWindow& window = *context->CurrentWindow;
    // The window's unbroken run on screen is kept in the window's own storage, so it
    // goes with the window and its context.
    ImGuiStorage& storage = window.StateStorage;
    const ImGuiID since_key = ImHashStr("##settled-since", 0, window.ID);  // first frame of the run
    const ImGuiID last_key = ImHashStr("##settled-last", 0, window.ID);    // last frame it was seen
    const int frame = context->FrameCount;
    if (window.Hidden) {
        storage.SetInt(since_key, 0);
        return false;
    }
    int since = storage.GetInt(since_key, 0);
    // A gap restarts the run: last seen in frame 102 and asked again in 110, 102 < 109 makes
    // `since` 110.
    if (storage.GetInt(last_key, 0) < frame - 1 || since == 0) since = frame;
    storage.SetInt(since_key, since);
    storage.SetInt(last_key, frame);
    return since < frame;
}

std::optional<FocusedWidget> focused_widget() {
    if (!ImGui::GetCurrentContext()) return std::nullopt;
    const ImGuiContext& g = *GImGui;
    // An active widget wins over the navigated one. It counts as a text field only if the text
    // editor's state belongs to it, so a held button is not re-entered as an edit.
    if (g.ActiveId != 0 && g.ActiveIdWindow)
        return FocusedWidget{g.ActiveId, g.ActiveIdWindow->ID, g.InputTextState.ID == g.ActiveId};
    if (g.NavId != 0 && g.NavWindow) return FocusedWidget{g.NavId, g.NavWindow->ID, false};
    return std::nullopt;
}

void give_focus_back(const FocusedWidget& widget) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiWindow* window = ImGui::FindWindowByID(widget.window);
    if (!window) return;
    ImGuiContext& g = *GImGui;
    // Comes before the ids are set, because focusing another window restores that window's own
    // last navigated item and would overwrite them.
    ImGui::FocusWindow(window);
    g.NavId = widget.id;
    g.NavLayer = ImGuiNavLayer_Main;
    window->NavLastIds[ImGuiNavLayer_Main] = widget.id;
    if (widget.text_field) {
        // The toolkit turns this into an input activation at its next frame start. Until then
        // keyboard_free() reports false.
        g.NavNextActivateId = widget.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    }
}

void begin_tab_stops() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }

void end_tab_stops() { ImGui::PopItemFlag(); }

void show_keyboard_after_tab() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiContext& g = *GImGui;
    const int tab = g.IO.KeyMap[ImGuiKey_Tab];
    // Ctrl+Tab is the toolkit's window switching, and a negative index means that Tab is not
    // mapped to a key.
    if (g.IO.KeyCtrl || tab < 0 || !ImGui::IsKeyPressed(tab)) return;
    g.NavDisableHighlight = false;
    // The toolkit tabs onward only from a widget being edited; from a control that
    // merely holds the keyboard it would start again at the first one.
    const bool tabbing = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0;
    // Only an undecided direction is changed, so a backward move stays backward. With no navigated
    // widget, starting at the first one is right.
    if (tabbing && g.NavTabbingDir == 0 && g.NavId != 0) g.NavTabbingDir = +1;
}

bool holds_nav_focus(unsigned id) {
    const ImGuiContext& g = *GImGui;
    return id != 0 && g.NavId == id && g.NavWindow != nullptr;
}

bool nav_just_moved_to(unsigned id) { return GImGui->NavJustMovedToId == id; }

void focus_in_current_window(unsigned id) {
    ImGuiContext& g = *GImGui;
    // Another widget's edit ends first; if `id` itself is active, it stays so.
    if (g.ActiveId != 0 && g.ActiveId != id) ImGui::ClearActiveID();
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
}

unsigned last_item_id() { return ImGui::GetItemID(); }

unsigned active_id() { return ImGui::GetActiveID(); }

void cancel_nav_move() { ImGui::NavMoveRequestCancel(); }

void close_all_popups() { ImGui::ClosePopupToLevel(0, true); }

void end_text_edit() {
    if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
}

bool keyboard_free() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId == 0 && !ImGui::IsAnyMouseDown() && !g.NavMoveSubmitted && g.NavActivateId == 0 &&
           g.NavActivateInputId == 0 && g.NavNextActivateId == 0;
}

void let_click_win_over_focus_request() {
    if (GImGui == nullptr) return;
    ImGuiContext& g = *GImGui;
    bool clicked = false;
    for (const bool c : g.IO.MouseClicked) clicked = clicked || c;
    // Without both a click and a pending request nothing is touched, so a plain click or a plain
    // focus request goes its usual way.
    if (!clicked || (g.NavActivateInputId == 0 && g.NavNextActivateId == 0)) return;
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavActivateInputId = 0;
    g.NavNextActivateId = 0;
    g.NavDisableMouseHover = false;
}

std::optional<TextSelection> text_selection(unsigned id) {
    const ImGuiContext* gui = ImGui::GetCurrentContext();
    if (!gui || id == 0 || gui->InputTextState.ID != id) return std::nullopt;
    const ImGuiInputTextState& state = gui->InputTextState;
    // A selection made backwards has its start after its end: 7 and 3 become first 3, last 7.
    return TextSelection{std::min(state.Stb.select_start, state.Stb.select_end),
                         std::max(state.Stb.select_start, state.Stb.select_end)};
}

std::optional<float> text_wrap_position() {
    const ImGuiWindow* window = GImGui ? GImGui->CurrentWindow : nullptr;
    if (!window || window->DC.TextWrapPos < 0) return std::nullopt;
    return window->DC.TextWrapPos;
}

bool text_edit_left_behind() {
    const ImGuiContext* gui = ImGui::GetCurrentContext();
    return gui && gui->ActiveId == 0 && gui->InputTextState.ID != 0;
}

void wipe_text_edit_leftovers() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    ImGuiInputTextState& state = context->InputTextState;
    auto& undo = state.Stb.undostate;
    // The state's id outlives the edit, so it must also match the active widget before the buffers
    // count as in use.
    const bool live = state.ID != 0 && context->ActiveId == state.ID;
    if (!live) {
        zero_tail(state.TextW, 0);
        zero_tail(state.TextA, 0);
        zero_tail(state.InitialTextA, 0);
        OPENSSL_cleanse(&undo, sizeof(undo));
        // The redo records fill their arrays from the end downwards, so an empty redo stack points
        // one past the end; the zeros just written would mean a full one.
        undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
        undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        state.CurLenW = state.CurLenA = 0;
        state.TextAIsValid = false;
        // A new activation starts from the user's buffer, never from these.
        state.ID = 0;
        return;
    }
    // Another editor is active: keep what it uses, clear what an earlier one left.
    zero_tail(state.TextW, state.CurLenW + 1);
    // The UTF-8 copy is kept only while it is marked valid; otherwise all of it is stale.
    zero_tail(state.TextA, state.TextAIsValid ? state.CurLenA + 1 : 0);
    zero_tail(state.InitialTextA, state.InitialTextA.Size);
    // Undo characters grow from the front and redo characters from the back, so only the gap
    // between them is unused. With undo at 12 and redo at 900, 888 characters are cleared; when
    // the two meet there is nothing to clear.
    if (undo.redo_char_point > undo.undo_char_point) {
        OPENSSL_cleanse(
            undo.undo_char + undo.undo_char_point,
            static_cast<std::size_t>(undo.redo_char_point - undo.undo_char_point) * sizeof(undo.undo_char[0]));
    }
}

bool last_item_enabled() { return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0; }

WindowGeometry current_window_geometry() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return {window->Pos.x, window->Pos.y, window->Size.y, window->Scroll.x, window->Scroll.y};
}

int decode_utf8_char(unsigned* character, const char* p, const char* end) {
    return ImTextCharFromUtf8(character, p, end);
}

const char* rendered_text_end(const char* text) { return ImGui::FindRenderedTextEnd(text); }

void vertical_separator() { ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical); }

EditableItem add_editable_item(unsigned id, float width, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const ImRect frame(at, ImVec2(at.x + width, at.y + height));
    // Moves the layout cursor on, which is why the position was taken before.
    ImGui::ItemSize(frame, GImGui->Style.FramePadding.y);
    EditableItem item;
    item.visible = ImGui::ItemAdd(frame, id, nullptr, ImGuiItemFlags_Inputable);
    // This test also records the item as the hovered one, which take_mouse_wheel() relies on.
    if (item.visible) item.hovered = ImGui::ItemHoverable(frame, id);
    return item;
}

bool editing_requested(unsigned id) {
    const ImGuiContext& g = *GImGui;
    // A widget already being edited is not entered a second time.
    if (g.ActiveId == id) return false;
    // Tab's arrival is recorded on the last item only, so ask right after add_editable_item(),
    // before another item is drawn.
    if ((g.LastItemData.ID == id && (g.LastItemData.StatusFlags & ImGuiItemStatusFlags_FocusedByTabbing) != 0))
        return true;
    return g.NavActivateInputId == id || (g.NavActivateId == id && g.NavInputSource == ImGuiInputSource_Keyboard);
}

void start_editing(unsigned id) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    // Set after SetActiveID(), which clears the keys claimed by the previous active widget.
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingKeyInputMask |= (ImU64(1) << ImGuiKey_Home) | (ImU64(1) << ImGuiKey_End) |
                                   (ImU64(1) << ImGuiKey_PageUp) | (ImU64(1) << ImGuiKey_PageDown);
}

void keep_editing() {
    ImGuiContext& g = *GImGui;
    g.ActiveIdAllowOverlap = !g.IO.MouseDown[0];
    // Holds for one frame only, hence the call in every frame.
    g.WantTextInputNextFrame = 1;
}

void take_mouse_wheel() {
    ImGuiContext& g = *GImGui;
    // Compares with the last item, so call it directly after the item is added.
    if (g.HoveredId != 0 && g.HoveredId == g.LastItemData.ID) g.HoveredIdUsingMouseWheel = true;
}

}  // namespace trelvik
