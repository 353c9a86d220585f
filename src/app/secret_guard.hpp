// Every copy to the system clipboard goes through copy_to_clipboard, which
// reports on the App's message lines.
#pragma once

#include <string>

namespace trelvik {

struct App;

// Takes the text over and wipes it before returning, on every path. Reports on
// the App's info or error line.
void copy_to_clipboard(App& app, std::string text, bool secret);

}  // namespace trelvik
