// Opens the window and runs the frame loop until the window closes.
#pragma once

namespace trelvik {

// Throws std::runtime_error when the window cannot be opened.
void run_app();

}  // namespace trelvik
