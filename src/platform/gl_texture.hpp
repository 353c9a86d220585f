// Uploading decoded images to the GPU as toolkit textures (OpenGL).
#pragma once

#include <cstdint>
#include <vector>

#include <imgui.h>

namespace trelvik {

struct ImagePixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// Linear filtering both ways, clamped edges, no mipmaps. Needs a current context.
ImTextureID upload_texture(const ImagePixels& image);
// One byte of coverage per pixel, drawn as white with that alpha (the toolkit's
// font atlas: a quarter of the memory and upload of the same atlas as RGBA).
ImTextureID upload_coverage_texture(int width, int height, const std::uint8_t* coverage);
// A new picture for an existing texture, which keeps its identity.
void replace_texture(ImTextureID texture, const ImagePixels& image);
void release_texture(ImTextureID texture);

}  // namespace trelvik
