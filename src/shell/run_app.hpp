// Opens the window and runs the frame loop until the window closes.
#pragma once

#include "app/view_table.hpp"

namespace trelvik {

// `views`: what the folders above the shell draw (src/main fills it).
// Throws std::runtime_error when the window cannot be opened.
void run_app(const ViewTable& views);

}  // namespace trelvik
