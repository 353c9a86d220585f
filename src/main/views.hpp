// The program's wiring of the layers: the views of the folders above the shell
// handed to the shell's frame.
#pragma once

namespace trelvik {

void install_program_views();

}  // namespace trelvik
