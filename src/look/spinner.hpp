// A small busy indicator: an arc that turns while something is under way.
#pragma once

namespace trelvik {

// Draws the spinner as one item of the text line's height, in the accent colour.
void spinner();

}  // namespace trelvik
