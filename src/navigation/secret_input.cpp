/*
 * Lets ImGui edit a SecretText in its own buffer and clears the copies that ImGui's editor keeps.
 * A field first makes sure that a buffer exists, lets the resize callback enlarge it while typing,
 * and then takes the new length from the terminating zero. When a password field is left, the edit
 * state that all text fields share is wiped, with regard to another field that may already be
 * using it.
 */
#include "navigation/secret_input.hpp"

#include <cstring>

#include <imgui_internal.h>
#include <openssl/crypto.h>

namespace trelvik {

namespace {

// A first block for a text that never held one: the editor needs a buffer to write in.
constexpr std::size_t kInitialCapacity = 31;

// ImGui calls this when the text outgrows the buffer. reserve may move the text, so ImGui must be
// given the new address before it goes on writing.
int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<SecretText*>(data->UserData);
        text->reserve(static_cast<std::size_t>(data->BufSize));
        data->Buf = text->data();
    }
    return 0;
}

void prepare(SecretText& text) {
    if (!text.data()) text.reserve(kInitialCapacity);
}

bool finish(SecretText& text, bool changed) {
    if (changed) text.set_size(std::strlen(text.data()));
    return changed;
}

// Clears up to the capacity, not the size, because a shrunk ImVector keeps its old elements behind
// the end. With a capacity of 10 and from = 4, six elements are cleared.
template <class T>
void zero_tail(ImVector<T>& v, int from) {
    if (!v.Data || v.Capacity <= 0) return;
    if (from < 0) from = 0;
    if (from >= v.Capacity) return;
    OPENSSL_cleanse(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(T));
}

}  // namespace

bool input_text(const char* label, SecretText& text, ImGuiInputTextFlags flags, const char* hint) {
    prepare(text);
    flags |= ImGuiInputTextFlags_CallbackResize;
    const bool changed =
        hint ? ImGui::InputTextWithHint(label, hint, text.data(), text.capacity() + 1, flags, resize_callback, &text)
             : ImGui::InputText(label, text.data(), text.capacity() + 1, flags, resize_callback, &text);
    return finish(text, changed);
}

bool input_text_multiline(const char* label, SecretText& text, const ImVec2& size, ImGuiInputTextFlags flags) {
    prepare(text);
    flags |= ImGuiInputTextFlags_CallbackResize;
    const bool changed =
        ImGui::InputTextMultiline(label, text.data(), text.capacity() + 1, size, flags, resize_callback, &text);
    return finish(text, changed);
}

bool input_password(const char* label, SecretText& text, ImGuiInputTextFlags flags, const char* hint) {
    const bool changed =
        input_text(label, text, flags | ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo, hint);
    // IsItemDeactivated asks about the last item, so no other widget may come between the field
    // and this line.
    if (ImGui::IsItemDeactivated()) wipe_text_edit_leftovers();
    return changed;
}

void wipe_text_edit_leftovers() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    ImGuiInputTextState& state = context->InputTextState;
    auto& undo = state.Stb.undostate;
    const bool live = state.ID != 0 && context->ActiveId == state.ID;
    if (!live) {
        zero_tail(state.TextW, 0);
        zero_tail(state.TextA, 0);
        zero_tail(state.InitialTextA, 0);
        OPENSSL_cleanse(&undo, sizeof(undo));
        // Redo records fill their arrays from the end, so an empty history has its redo marks at
        // the array sizes, not at zero.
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
    zero_tail(state.TextA, state.TextAIsValid ? state.CurLenA + 1 : 0);
    zero_tail(state.InitialTextA, state.InitialTextA.Size);
    // Undo characters lie at the front and redo characters at the back, so the gap between the
    // marks is free: with 10 and 990, the 980 characters from index 10 are cleared.
    if (undo.redo_char_point > undo.undo_char_point) {
        OPENSSL_cleanse(undo.undo_char + undo.undo_char_point,
                        static_cast<std::size_t>(undo.redo_char_point - undo.undo_char_point) *
                            sizeof(undo.undo_char[0]));
    }
}

}  // namespace trelvik
