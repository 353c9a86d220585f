#pragma once
// The frame last drawn and presented, kept as the bytes that made it: a frame whose
// draw data, target size, clear colour and textures are the same as that one's shows
// nothing new, and is not drawn again. Drawing the whole window is most of what a frame
// costs on a software GL driver, while the frame loop keeps ticking ten times a second
// at rest (polls, timers, the clock in the status bar).
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImDrawData;

namespace trelvik {

struct FrameTarget {
    int width = 0, height = 0;  // the framebuffer, in pixels
    float clear[3] = {0, 0, 0};
    std::uint64_t textures = 0;  // texture_changes(): a texture's picture may change under the same id
};

class DrawnFrame {
public:
    // True when this frame must be drawn: nothing was drawn yet, the window's content
    // was lost since (lost()), or it differs from the last frame drawn. A frame found
    // to differ becomes the last one drawn.
    bool needs_drawing(const ImDrawData& data, const FrameTarget& target);
    // The window's content is gone (uncovered, resized by the window system): the next
    // frame is drawn whatever it holds.
    void lost() noexcept { valid_ = false; }

private:
    std::vector<std::byte> last_, next_;
    bool valid_ = false;
};

}  // namespace trelvik
