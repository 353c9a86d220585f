// Opens a web address in the desktop's browser.
#pragma once

#include <string>

namespace trelvik::settings_ui {

// Runs the desktop's opener with the address as its one argument (no shell) and
// does not wait for it; false when it could not be started.
bool open_web_address(const std::string& address);

}  // namespace trelvik::settings_ui
