// The program's wiring of the layers: the views of the folders above the shell,
// which main hands to the shell (run_app) and tests to the App they drive.
#pragma once

#include "app/view_table.hpp"

namespace trelvik {

ViewTable program_views();

}  // namespace trelvik
