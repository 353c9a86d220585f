/*
 * Checks the geometry of the home, server and disclosure icons, then what the painter adds to a
 * draw list. The geometry tests call the shape functions directly with a rectangle and need no
 * toolkit context. Only the painting test opens a frame, because it counts vertices in the
 * foreground draw list.
 */
#include "look/icons.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// The unit u is the smaller side divided by 20, and offsets count from the centre. The 40 x 40
// case has centre (30, 30) and u = 2, so its peak lies at y = 30 - 16 = 14.
TEST(Icons, HomeIconScalesWithTheSmallerSide) {
    struct Case {
        ImVec2 min, max;
        float u;
    };
    const Case cases[] = {
        {{0, 0}, {20, 20}, 1},
        {{0, 0}, {40, 20}, 1},  // the smaller side counts
        {{10, 10}, {50, 50}, 2},
    };
    for (const auto& c : cases) {
        const auto shapes = home_icon_shapes(c.min, c.max);
        ASSERT_EQ(shapes.count, 2);
        const auto& roof = shapes.shapes[0];
        const ImVec2 centre((c.min.x + c.max.x) / 2, (c.min.y + c.max.y) / 2);
        EXPECT_EQ(roof.count, 3);
        EXPECT_FLOAT_EQ(roof.points[1].x, centre.x);
        EXPECT_FLOAT_EQ(roof.points[1].y, centre.y - 8 * c.u);  // the peak
        EXPECT_FLOAT_EQ(roof.stroke, 1.7f * c.u);
        EXPECT_EQ(shapes.shapes[1].count, 8);
        EXPECT_FLOAT_EQ(shapes.shapes[1].points[1].y, centre.y + 7.5f * c.u);
    }
}

TEST(Icons, ServerIconScalesFromTheHeightInLowRectsAndClampsItsStroke) {
    struct Case {
        ImVec2 size;
        float f;
        float stroke;
    };
    // The size f is the smaller of the width and 1.17 x height: for 23 x 20 that is min(23, 23.4)
    // = 23. The middle stroke is 0.085 x f; the outer cases would give 0.99 and 17, hence the
    // limits 1 and 2.
    const Case cases[] = {
        {{100, 10}, 11.7f, 1.0f},    // wide and low: 1.17 x height, stroke at least 1
        {{23, 20}, 23.0f, 1.955f},   // the header tile's area
        {{200, 200}, 200.0f, 2.0f},  // stroke at most 2
    };
    for (const auto& c : cases) {
        const auto shapes = server_icon_shapes({0, 0}, c.size);
        ASSERT_EQ(shapes.count, 4);
        const auto& upper = shapes.shapes[0];
        EXPECT_EQ(upper.kind, IconShape::Rect);
        EXPECT_NEAR(upper.points[1].x - upper.points[0].x, c.f, 1e-4);
        EXPECT_NEAR(upper.points[1].y - upper.points[0].y, 0.35f * c.f, 1e-4);
        EXPECT_NEAR(upper.stroke, c.stroke, 1e-4);
        const auto& dot = shapes.shapes[1];
        EXPECT_EQ(dot.kind, IconShape::Dot);
        EXPECT_NEAR(dot.radius, 0.06f * c.f, 1e-4);
        EXPECT_NEAR(dot.points[0].x, c.size.x / 2 + 0.25f * c.f, 1e-4);
        EXPECT_NEAR(dot.points[0].y, c.size.y / 2 - 0.24f * c.f, 1e-4);
    }
}

TEST(Icons, DisclosureChevronsPointRightClosedAndDownOpen) {
    const auto closed = disclosure_chevron_shapes({0, 0}, {20, 20}, false).shapes[0];
    const auto open = disclosure_chevron_shapes({0, 0}, {20, 20}, true).shapes[0];
    EXPECT_GT(closed.points[1].x, closed.points[0].x);  // tip to the right
    EXPECT_FLOAT_EQ(closed.points[0].x, closed.points[2].x);
    EXPECT_GT(open.points[1].y, open.points[0].y);  // tip downwards
    EXPECT_FLOAT_EQ(open.points[0].y, open.points[2].y);
}

class IconPainting : public testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(200, 200);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Fetching the pixels builds the font atlas, which NewFrame requires.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    void TearDown() override {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

TEST_F(IconPainting, TransparentColourOrNoStrokePaintsNothing) {
    ImDrawList* painter = ImGui::GetForegroundDrawList();
    const int before = painter->VtxBuffer.Size;
    paint_home_icon(painter, {0, 0}, {20, 20}, IM_COL32(255, 0, 0, 0));
    paint_home_icon(painter, {0, 0}, {0, 0}, IM_COL32(255, 0, 0, 255));  // u = 0: no stroke
    EXPECT_EQ(painter->VtxBuffer.Size, before);
    // The opaque call must add vertices, otherwise the unchanged count above would prove nothing.
    paint_home_icon(painter, {0, 0}, {20, 20}, IM_COL32(255, 0, 0, 255));
    EXPECT_GT(painter->VtxBuffer.Size, before);
}

}  // namespace
}  // namespace trelvik
