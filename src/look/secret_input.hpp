// Text editors over a secure::SecretText. The toolkit edits the buffer's own block and grows
// it through secure::SecretText::reserve, so a grown text leaves no copy in freed memory. The
// toolkit also keeps private copies of the text being edited (its edit buffers and
// its undo store); wipe_text_edit_leftovers (platform/toolkit_state.hpp) zeros every part of them that no active
// editor is using, so a password that was edited does not outlive its editor there.
#pragma once

#include <imgui.h>

#include "lib/secure/secret_text.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

// ImGui::InputText / InputTextWithHint over `text`; true when the text changed.
bool input_text(const char* label, secure::SecretText& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr);
bool input_text_multiline(const char* label, secure::SecretText& text, const ImVec2& size = ImVec2(0, 0),
                          ImGuiInputTextFlags flags = 0);

// A masked editor for passwords (no undo, no copy out). Calls
// wipe_text_edit_leftovers when the editor gives up the keyboard.
bool input_password(const char* label, secure::SecretText& text, ImGuiInputTextFlags flags = 0,
                    const char* hint = nullptr);

}  // namespace trelvik
