/*
 * Checks that the brand images decode to fixed sizes and reach the upload callback, then draws the
 * wordmark and the publisher card in headless frames. The drawing tests read back what the widgets
 * recorded in the access tree. The frame helper sets the mouse before each frame and begins the
 * tree before the body draws.
 */
#include "look/branding.hpp"

#include <gtest/gtest.h>

#include "platform/access_tree.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

TEST(BrandImages, DecodeToTheirSizesAndUploadBoth) {
    const auto icon = decode_product_icon();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    EXPECT_EQ(icon.pixels.size(), 256u * 256u * 4u);
    std::vector<std::pair<int, int>> uploaded;
    const auto brand = load_brand_textures([&](const ImagePixels& image) {
        uploaded.emplace_back(image.width, image.height);
        // The entry is already added here, so the handles are 1 and 2 and the ids differ.
        return TextureHandle{uploaded.size()};
    });
    // The upload order is fixed as well: the logo comes before the icon.
    EXPECT_EQ(uploaded, (std::vector<std::pair<int, int>>{{343, 385}, {256, 256}}));
    EXPECT_EQ(brand.publisher_logo.width, 343);
    EXPECT_EQ(brand.product_icon.height, 256);
    EXPECT_NE(brand.product_icon.id, brand.publisher_logo.id);
    // The icon is opaque in its middle and transparent in its rounded corner.
    EXPECT_EQ(icon.pixels[(128 * 256 + 128) * 4 + 3], 255);
    // Index 3 is the alpha of the top left pixel. A pixel takes four bytes with alpha last, so the
    // middle one above is at (128 * 256 + 128) * 4 + 3 = 131587.
    EXPECT_EQ(icon.pixels[3], 0);
}

// A headless frame loop with the built-in font and a mouse.
class HeadlessUi : public testing::HeadlessGuiTest {
protected:
    // Runs one frame with the mouse at `mouse`, drawing `body` in a window at 0,0.
    template <typename F>
    void frame(ImVec2 mouse, bool down, F body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        access_tree().begin_frame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
};

TEST_F(HeadlessUi, WordmarkIsAButtonToTheStartPage) {
    const BrandTexture icon{TextureHandle{1}, 256, 256};
    bool clicked = false;
    // The button is drawn before the old flag is read. The other way round, || would skip drawing
    // it once a click was seen.
    auto draw = [&] { clicked = brand_wordmark(icon) || clicked; };
    frame(ImVec2(-1, -1), false, draw);
    ASSERT_EQ(access_tree().nodes().size(), 1u);
    const auto node = access_tree().nodes()[0];
    EXPECT_EQ(node.role, "button");
    EXPECT_EQ(node.label, "Zur Startseite");
    EXPECT_GE(node.rect.h, 36.0f);  // the 32-point icon and 2 points above and below
    const ImVec2 inside(node.rect.x + 10, node.rect.y + 10);
    // Hover, press and release take a frame each, and the click counts at the release.
    frame(inside, false, draw);
    frame(inside, true, draw);
    EXPECT_FALSE(clicked);
    frame(inside, false, draw);
    EXPECT_TRUE(clicked);
}

TEST_F(HeadlessUi, PublisherCardScalesTheLogoTo48PointsWide) {
    BrandTextures brand;
    brand.publisher_logo = {TextureHandle{2}, 343, 385};
    bool block_drawn = false;
    frame(ImVec2(-1, -1), false, [&] { publisher_card(brand, [&] { block_drawn = true; }); });
    EXPECT_TRUE(block_drawn);
    ASSERT_FALSE(access_tree().nodes().empty());
    const auto logo = access_tree().nodes()[0];
    EXPECT_EQ(logo.label, "Original-Logo von Yondrell Labs");
    EXPECT_FLOAT_EQ(logo.rect.w, 48.0f);
    // The height keeps the proportions: 385 * 48 / 343 = 53.88.
    EXPECT_NEAR(logo.rect.h, 53.88f, 0.01f);
}

}  // namespace
}  // namespace trelvik
