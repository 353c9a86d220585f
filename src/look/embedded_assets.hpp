// The fonts and images compiled into the program (assets/).
#pragma once

#include <cstddef>
#include <span>

namespace trelvik::assets {

using Bytes = std::span<const unsigned char>;

Bytes red_hat_text_regular();
Bytes red_hat_text_medium();
Bytes source_code_pro_regular();
Bytes noto_sans_cjk_subset();
Bytes noto_emoji_bmp();
Bytes product_icon_png();
Bytes publisher_logo_png();

}  // namespace trelvik::assets
