// Uploading decoded images to the GPU as toolkit textures (OpenGL).
#pragma once

#include <cstdint>
#include <vector>

namespace trelvik {

// A texture on the GPU as the layers above keep it, without the toolkit: its GL
// name, 0 for none. Only code that draws turns it into the toolkit's id
// (look/texture.hpp).
struct TextureHandle {
    std::uintptr_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(TextureHandle, TextureHandle) = default;
};

struct ImagePixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// Linear filtering both ways, clamped edges, no mipmaps. Needs a current context.
TextureHandle upload_texture(const ImagePixels& image);
// One byte of coverage per pixel, drawn as white with that alpha (the toolkit's
// font atlas: a quarter of the memory and upload of the same atlas as RGBA).
TextureHandle upload_coverage_texture(int width, int height, const std::uint8_t* coverage);
// A new picture for an existing texture, which keeps its identity.
void replace_texture(TextureHandle texture, const ImagePixels& image);
void release_texture(TextureHandle texture);
// Counts every upload, replacement and release: a frame that draws the same textures by
// the same ids may still show other pictures.
std::uint64_t texture_changes() noexcept;

}  // namespace trelvik
