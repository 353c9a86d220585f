#pragma once
// Text an AI client sent, shaped for the approval preview: the user reads the preview
// as one line per changed field, so a value must not be able to start a line of its
// own, hide part of itself or reorder what is shown around it.
#include <string>
#include <string_view>

namespace trelvik::backend {

// `text` on one line, every character that could break, hide or reorder what is shown
// made visible: LF, CR and tab as \n, \r and \t, a backslash as \\ (so that an escape
// is never ambiguous), and every other control, line or paragraph separator, format
// character (bidirectional overrides and isolates, zero-width characters) and default
// ignorable character as U+XXXX. A byte that is not UTF-8 shows as \xNN.
std::string one_line_text(std::string_view text);

}  // namespace trelvik::backend
