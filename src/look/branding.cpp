/*
 * Decodes the embedded PNGs, uploads them as textures and draws them beside the product name or
 * the publisher's details. load_brand_textures has to run first, because the drawing functions
 * take its handles and sizes. Text and backgrounds go straight into the window's draw list, which
 * moves no cursor and creates no item, so each widget pairs them with a Dummy, a group or an
 * invisible button that gives layout and access tree a rectangle.
 */
#include "look/branding.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

#include "look/access_record.hpp"
#include "look/embedded_assets.hpp"
#include "look/fonts.hpp"
#include "look/texture.hpp"
#include "look/theme.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {
namespace {

constexpr const char* kProductName = "Trelvik Pro";

// Never returns, so the decoders need no error result and their callers can rely on complete
// pixels.
[[noreturn]] void build_defect(const char* what) {
    std::fprintf(stderr, "Error: eingebettetes Bild %s ist beschädigt\n", what);
    std::abort();
}

// "Trelvik Pro" in the medium family at 21 points, placed as one item.
void wordmark_text(ImU32 colour) {
    // The face is looked up under kHeadingSize but measured and drawn at kBrandSize; both calls
    // need the same size, or the reserved item would not match the glyphs.
    ImFont* font = font_of(FontFamily::Medium, kHeadingSize);
    const float size = kBrandSize;
    const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 0.0f, kProductName);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, size, pos, colour, kProductName);
    ImGui::Dummy(text_size);
}

}  // namespace

ImagePixels decode_png(const unsigned char* data, std::size_t size, const char* what) {
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb deliver four channels whatever the PNG holds, while `channels` only
    // reports the file's own count; the sizes below therefore use 4.
    unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (pixels == nullptr || width <= 0 || height <= 0) build_defect(what);
    ImagePixels image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the product is computed in size_t rather than int; 256 x 256
    // gives 262144 bytes. Copying them lets stb's buffer be freed at once.
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    if (image.pixels.size() != static_cast<std::size_t>(width) * height * 4) build_defect(what);
    return image;
}

ImagePixels decode_product_icon() {
    const auto bytes = assets::product_icon_png();
    return decode_png(bytes.data(), bytes.size(), "trelvik-product");
}

ImagePixels decode_publisher_logo() {
    const auto bytes = assets::publisher_logo_png();
    return decode_png(bytes.data(), bytes.size(), "yondrell-labs-publisher");
}

BrandTextures load_brand_textures(const TextureUploader& upload) {
    // Both images are decoded before the first upload, so a damaged one ends the program before
    // `upload` is called.
    const ImagePixels logo = decode_publisher_logo();
    const ImagePixels icon = decode_product_icon();
    BrandTextures brand;
    brand.publisher_logo = {upload(logo), logo.width, logo.height};
    brand.product_icon = {upload(icon), icon.width, icon.height};
    return brand;
}

void brand_block(const BrandTextures& brand) {
    ImGui::BeginGroup();
    ImGui::Image(toolkit_texture(brand.product_icon.id), ImVec2(36, 36));
    ImGui::SameLine();
    const float icon_height = 36;
    // Centres the name on the icon by lowering it half the difference in height; a kBrandSize of
    // 21 gives (36 - 21) / 2 = 7.5.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (icon_height - kBrandSize) / 2);
    wordmark_text(ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::EndGroup();
    // EndGroup has made the whole group the last item, so this rectangle spans icon and name.
    access_node("brand", "image", kProductName, {}, true, std::nullopt, item_rect());
}

bool brand_wordmark(const BrandTexture& product_icon) {
    ImFont* font = font_of(FontFamily::Medium, kHeadingSize);
    const ImVec2 text_size = font->CalcTextSizeA(kBrandSize, FLT_MAX, 0.0f, kProductName);
    const ImVec2 padding(4, 2);
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    // Text 100 wide and 21 high with a spacing of 4 gives 8 + 32 + 4 + 100 = 144 by 4 + 32 = 36.
    const ImVec2 size(padding.x * 2 + 32 + spacing + text_size.x, padding.y * 2 + std::max(32.0f, text_size.y));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The button comes before the painting because its hover and press state choose the fill, and
    // the fill must enter the draw list ahead of icon and text to lie beneath them.
    const bool clicked = ImGui::InvisibleButton("brand-wordmark", size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    auto* draw = ImGui::GetWindowDrawList();
    if (hovered || held) {
        const auto col = ImGui::GetColorU32(held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered);
        draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), col, ImGui::GetStyle().FrameRounding);
        ImGui::SetTooltip("Zur Startseite");
    }
    const ImVec2 icon_min(pos.x + padding.x, pos.y + (size.y - 32) / 2);
    draw->AddImage(toolkit_texture(product_icon.id), icon_min, ImVec2(icon_min.x + 32, icon_min.y + 32));
    draw->AddText(font, kBrandSize, ImVec2(icon_min.x + 32 + spacing, pos.y + (size.y - text_size.y) / 2),
                  ImGui::GetColorU32(ImGuiCol_Text), kProductName);
    // The painting above added no item to this window, so the rectangle is still the button's.
    access_node("brand-wordmark", "button", "Zur Startseite", {}, true, std::nullopt, item_rect());
    return clicked;
}

void publisher_card(const BrandTextures& brand, const std::function<void()>& publisher_block) {
    const float logo_width = 48;
    // Keeps the image's proportions: 343 x 385 becomes 48 by about 53.9. A width of zero gives
    // height 0 instead of a division by zero.
    const float logo_height = brand.publisher_logo.width > 0
                                  ? logo_width * static_cast<float>(brand.publisher_logo.height) /
                                        static_cast<float>(brand.publisher_logo.width)
                                  : 0;
    const float margin = 12;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 frame_size(logo_width + 2 * margin, logo_height + 2 * margin);
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + frame_size.x, pos.y + frame_size.y),
                                              IM_COL32(0x0B, 0x3B, 0x66, 0xFF), 10.0f);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + margin, pos.y + margin));
    ImGui::Image(toolkit_texture(brand.publisher_logo.id), ImVec2(logo_width, logo_height));
    access_node("publisher-logo", "image", "Original-Logo von Yondrell Labs", {}, true, std::nullopt, item_rect());
    // Returns to the corner and reserves the full frame, so that SameLine continues right of the
    // frame's margin and not of the logo.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(frame_size);
    ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    if (publisher_block) publisher_block();
    ImGui::EndGroup();
}

}  // namespace trelvik
