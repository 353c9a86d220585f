/*
 * Lets the toolkit's text fields edit a SecretText directly in its own buffer. Each call first
 * makes sure a buffer exists, runs the widget, which may grow it through the resize callback, and
 * then brings the stored size in line with the edited text. Password entry goes through the same
 * path and adds masking and a cleanup when editing ends.
 */
#include "look/secret_input.hpp"

#include <cstring>

#include "look/widgets.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// A first block for a text that never held one: the editor needs a buffer to write in.
constexpr std::size_t kInitialCapacity = 31;

// BufSize counts the terminator. Reserving may move the text, so Buf must be pointed at the
// current block before the toolkit writes on.
int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<secure::SecretText*>(data->UserData);
        text->reserve(static_cast<std::size_t>(data->BufSize));
        data->Buf = text->data();
    }
    return 0;
}

// Must run before data() and capacity() are passed to the widget.
void prepare(secure::SecretText& text) {
    if (!text.data()) text.reserve(kInitialCapacity);
}

// The toolkit writes characters but not the size, which is therefore measured up to the
// terminator.
bool finish(secure::SecretText& text, bool changed) {
    if (changed) text.set_size(std::strlen(text.data()));
    return changed;
}

}  // namespace

bool input_text(const char* label, secure::SecretText& text, ImGuiInputTextFlags flags, const char* hint) {
    prepare(text);
    flags |= ImGuiInputTextFlags_CallbackResize;
    const bool changed =
        hint ? ImGui::InputTextWithHint(label, hint, text.data(), text.capacity() + 1, flags, resize_callback, &text)
             : ImGui::InputText(label, text.data(), text.capacity() + 1, flags, resize_callback, &text);
    paint_state_border();
    return finish(text, changed);
}

bool input_text_multiline(const char* label, secure::SecretText& text, const ImVec2& size, ImGuiInputTextFlags flags) {
    prepare(text);
    flags |= ImGuiInputTextFlags_CallbackResize;
    const bool changed =
        ImGui::InputTextMultiline(label, text.data(), text.capacity() + 1, size, flags, resize_callback, &text);
    paint_state_border();
    return finish(text, changed);
}

bool input_password(const char* label, secure::SecretText& text, ImGuiInputTextFlags flags, const char* hint) {
    const bool changed =
        input_text(label, text, flags | ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo, hint);
    // Refers to the last item, so it has to follow the field directly; it holds only in the frame
    // where the field stops being active.
    if (ImGui::IsItemDeactivated()) wipe_text_edit_leftovers();
    return changed;
}

}  // namespace trelvik
