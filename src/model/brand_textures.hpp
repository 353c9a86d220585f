// The two brand images on the GPU (product icon, publisher logo) with their sizes:
// run_app uploads them once its window exists and hands them to the App's look.
#pragma once

#include "platform/gl_texture.hpp"

namespace trelvik {

struct BrandTexture {
    TextureHandle id;
    int width = 0, height = 0;
};

struct BrandTextures {
    BrandTexture product_icon;    // "trelvik-product"
    BrandTexture publisher_logo;  // "yondrell-labs-publisher"
};

}  // namespace trelvik
