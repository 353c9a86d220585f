// The two brand images (product icon, publisher logo), compiled in as PNG, and
// the small widgets that show them.
#pragma once

#include <functional>

#include <imgui.h>

#include "model/brand_textures.hpp"
#include "platform/gl_texture.hpp"

namespace trelvik {

// Decodes an embedded PNG to 8-bit RGBA; the images are valid by construction,
// so a failure is a build defect and ends the program.
ImagePixels decode_png(const unsigned char* data, std::size_t size, const char* what);
ImagePixels decode_product_icon();    // 256 x 256
ImagePixels decode_publisher_logo();  // 343 x 385

using TextureUploader = std::function<TextureHandle(const ImagePixels&)>;
// Decodes both images and uploads them through `upload` (upload_texture in the
// window; a recording fake in tests).
BrandTextures load_brand_textures(const TextureUploader& upload = upload_texture);

// The product icon at 36 x 36 beside "Trelvik Pro" in the medium family at 21.
void brand_block(const BrandTextures& brand);
// A button of the icon at 32 x 32 and "Trelvik Pro"; its frame shows only while
// hovered or pressed; hover text "Zur Startseite". True when clicked.
bool brand_wordmark(const BrandTexture& product_icon);
// The App-Info card: the logo 48 points wide in a #0B3B66 frame, and right of it
// what `publisher_block` draws (maker's name and link).
void publisher_card(const BrandTextures& brand, const std::function<void()>& publisher_block);

}  // namespace trelvik
