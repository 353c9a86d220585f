// Stands in for the window system's header in the layers below the drawing ones
// (src/CMakeLists.txt puts its folder first in their include path): model, link and
// app read keys through platform/key_codes.hpp and never see the window system.
#error "the window system's header belongs to platform: include platform/key_codes.hpp"
