// The vector icons. Each icon is a handful of stroked shapes computed from the
// rectangle it fills; the shape list is plain data (so the geometry is tested
// without a window) and paint_icon_shapes strokes it with the toolkit's painter.
#pragma once

#include <array>
#include <cstdint>

#include <imgui.h>

namespace trelvik {

struct IconShape {
    enum Kind : std::uint8_t {
        Polyline,  // open, stroked on its centre line: points[0..count)
        Rect,      // stroked rectangle from points[0] to points[1], corner radius `radius`
        Circle,    // stroked circle around points[0], radius `radius`
        Dot,       // filled circle around points[0], radius `radius`
    };
    Kind kind = Polyline;
    std::array<ImVec2, 8> points{};
    int count = 0;
    float radius = 0;
    float stroke = 0;  // Polyline, Rect, Circle
};

struct IconShapes {
    std::array<IconShape, 6> shapes{};
    int count = 0;
};

enum class NavIconVariant : std::uint8_t { Home, Card };

// Geometry of each icon for the rectangle [min, max].
IconShapes home_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes server_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes search_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes copy_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes clear_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes add_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes card_icon_shapes(ImVec2 min, ImVec2 max);
IconShapes chevron_down_shapes(ImVec2 min, ImVec2 max);
IconShapes disclosure_chevron_shapes(ImVec2 min, ImVec2 max, bool open);
IconShapes small_disclosure_chevron_shapes(ImVec2 min, ImVec2 max, bool open);

// Strokes (and for dots fills) the shapes in `colour`. A shape with a stroke that
// is not positive, or a fully transparent colour, paints nothing.
void paint_icon_shapes(ImDrawList* painter, const IconShapes& shapes, ImU32 colour);

void paint_home_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_server_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_search_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_copy_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_clear_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_add_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_chevron_down(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour);
void paint_disclosure_chevron(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, bool open);
void paint_small_disclosure_chevron(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, bool open);
// The sidebar link icons choose their own colour: accent when selected, else muted.
void paint_nav_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, bool selected, NavIconVariant variant);

}  // namespace trelvik
