// Places the asset files into the program's read-only data with the assembler's
// .incbin, so no generated source of megabytes has to be compiled.
// TRELVIK_ASSETS_DIR is set by the build to this folder.
#include "look/embedded_assets.hpp"

#define TRELVIK_EMBED(symbol, file)                  \
    asm(".section .rodata\n"                         \
        ".balign 16\n"                               \
        ".global " #symbol "_begin\n" #symbol        \
        "_begin:\n"                                  \
        ".incbin \"" TRELVIK_ASSETS_DIR "/" file     \
        "\"\n"                                       \
        ".global " #symbol "_end\n" #symbol          \
        "_end:\n"                                    \
        ".byte 0\n"                                  \
        ".previous\n");                              \
    extern "C" const unsigned char symbol##_begin[]; \
    extern "C" const unsigned char symbol##_end[];

TRELVIK_EMBED(trelvik_asset_red_hat_text_regular, "fonts/RedHatText-Regular.ttf")
TRELVIK_EMBED(trelvik_asset_red_hat_text_medium, "fonts/RedHatText-Medium.ttf")
TRELVIK_EMBED(trelvik_asset_source_code_pro, "fonts/SourceCodePro-Regular.ttf")
TRELVIK_EMBED(trelvik_asset_noto_sans_cjk, "fonts/NotoSansCJK-Subset.otf")
TRELVIK_EMBED(trelvik_asset_noto_emoji, "fonts/NotoEmoji-BMP.ttf")
TRELVIK_EMBED(trelvik_asset_product_icon, "images/product-icon.png")
TRELVIK_EMBED(trelvik_asset_publisher_logo, "images/publisher-logo.png")

namespace trelvik::assets {
namespace {
Bytes range(const unsigned char* begin, const unsigned char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

Bytes red_hat_text_regular() {
    return range(trelvik_asset_red_hat_text_regular_begin, trelvik_asset_red_hat_text_regular_end);
}
Bytes red_hat_text_medium() {
    return range(trelvik_asset_red_hat_text_medium_begin, trelvik_asset_red_hat_text_medium_end);
}
Bytes source_code_pro_regular() {
    return range(trelvik_asset_source_code_pro_begin, trelvik_asset_source_code_pro_end);
}
Bytes noto_sans_cjk_subset() { return range(trelvik_asset_noto_sans_cjk_begin, trelvik_asset_noto_sans_cjk_end); }
Bytes noto_emoji_bmp() { return range(trelvik_asset_noto_emoji_begin, trelvik_asset_noto_emoji_end); }
Bytes product_icon_png() { return range(trelvik_asset_product_icon_begin, trelvik_asset_product_icon_end); }
Bytes publisher_logo_png() { return range(trelvik_asset_publisher_logo_begin, trelvik_asset_publisher_logo_end); }

}  // namespace trelvik::assets
