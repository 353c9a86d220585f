/*
 * Computes small line icons as lists of shapes and draws those lists. Each geometry function
 * derives its points from the given rectangle alone, builds them with the local helpers and
 * appends them in drawing order. The painters rebuild the list on each call and hand it to
 * paint_icon_shapes, the single place that reaches the draw list. Only the home and server icons
 * scale with the rectangle; the others have fixed point sizes, so a smaller rectangle does not
 * shrink them.
 */
#include "look/icons.hpp"

#include <algorithm>
#include <initializer_list>

#include "look/theme.hpp"

namespace trelvik {

namespace {

ImVec2 centre(ImVec2 min, ImVec2 max) { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }

// Appends a shape, or silently drops it once the array's six slots are taken. The server and card
// icons use four, so an icon needing more than six needs a larger array in IconShapes.
void add(IconShapes& out, IconShape shape) {
    if (out.count < static_cast<int>(out.shapes.size())) out.shapes[static_cast<std::size_t>(out.count++)] = shape;
}

// Points beyond the eighth are dropped without notice. The house walls below use exactly eight, so
// one more corner there would lose the end of the line.
IconShape polyline(std::initializer_list<ImVec2> points, float stroke) {
    IconShape s;
    s.kind = IconShape::Polyline;
    for (const auto& p : points) {
        if (s.count < static_cast<int>(s.points.size())) s.points[static_cast<std::size_t>(s.count++)] = p;
    }
    s.stroke = stroke;
    return s;
}

IconShape rect(ImVec2 min, ImVec2 max, float radius, float stroke) {
    IconShape s;
    s.kind = IconShape::Rect;
    s.points[0] = min;
    s.points[1] = max;
    s.count = 2;
    s.radius = radius;
    s.stroke = stroke;
    return s;
}

// A filled circle becomes a Dot; its stroke is stored, but painting ignores it.
IconShape circle(ImVec2 c, float radius, float stroke, bool filled = false) {
    IconShape s;
    s.kind = filled ? IconShape::Dot : IconShape::Circle;
    s.points[0] = c;
    s.count = 1;
    s.radius = radius;
    s.stroke = stroke;
    return s;
}

}  // namespace

IconShapes home_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    // One unit is a twentieth of the shorter side, which keeps the house in proportion in any
    // rectangle: 20 x 20 gives u = 1 and a stroke of 1.7, 40 x 30 gives u = 1.5 and 2.55.
    const float u = std::min(max.x - min.x, max.y - min.y) / 20.0f;
    const float stroke = 1.7f * u;
    IconShapes out;
    add(out, polyline({{c.x - 9 * u, c.y - 0.5f * u}, {c.x, c.y - 8 * u}, {c.x + 9 * u, c.y - 0.5f * u}}, stroke));
    // Walls and doorway in one open line, from the top of the left wall around the door to the top
    // of the right one. The roof's centre line is at about -2.6u where the walls stand, so their
    // ends at -2u lie within its stroke and leave no gap.
    add(out, polyline({{c.x - 6.5f * u, c.y - 2 * u},
                       {c.x - 6.5f * u, c.y + 7.5f * u},
                       {c.x - 2 * u, c.y + 7.5f * u},
                       {c.x - 2 * u, c.y + 2 * u},
                       {c.x + 2 * u, c.y + 2 * u},
                       {c.x + 2 * u, c.y + 7.5f * u},
                       {c.x + 6.5f * u, c.y + 7.5f * u},
                       {c.x + 6.5f * u, c.y - 2 * u}},
                      stroke));
    return out;
}

IconShapes server_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    // The two units together span 0.83 f vertically, so limiting f to 1.17 times the height keeps
    // their centre lines within about 0.97 of it. In 20 x 20, f is 20 and the units are 7 high,
    // centred 4.8 above and below the middle.
    const float f = std::min(max.x - min.x, 1.17f * (max.y - min.y));
    // The limits take hold below f of about 11.8 and above about 23.5.
    const float stroke = std::clamp(0.085f * f, 1.0f, 2.0f);
    IconShapes out;
    for (const float dy : {-0.24f * f, 0.24f * f}) {
        const float mid = c.y + dy;
        add(out, rect({c.x - f / 2, mid - 0.175f * f}, {c.x + f / 2, mid + 0.175f * f}, 1, stroke));
        add(out, circle({c.x + 0.25f * f, mid}, 0.06f * f, stroke, true));
    }
    return out;
}

IconShapes search_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    add(out, circle({c.x - 1.5f, c.y - 1.5f}, 4.2f, 1.5f));
    // The handle starts about 4.24 from the lens centre, right on the ring of radius 4.2, and runs
    // outwards to the lower right.
    add(out, polyline({{c.x + 1.5f, c.y + 1.5f}, {c.x + 5.5f, c.y + 5.5f}}, 1.5f));
    return out;
}

// Anchored at the top left corner, not centred: the far corner is ignored and the drawing reaches
// 12.5 x 13 from `min`. A caller with a larger rectangle has to position it itself.
IconShapes copy_icon_shapes(ImVec2 min, ImVec2) {
    const float x0 = min.x, y0 = min.y;
    IconShapes out;
    // The rear sheet shows only its left and top edges; drawing the rest would run lines through
    // the front sheet, which is not filled.
    add(out, polyline({{x0 + 2, y0 + 9}, {x0 + 2, y0 + 2}, {x0 + 9, y0 + 2}}, 1.25f));
    add(out, rect({x0 + 5, y0 + 5}, {x0 + 12.5f, y0 + 13}, 1, 1.25f));
    return out;
}

IconShapes clear_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    add(out, polyline({{c.x - 3.5f, c.y + 3.5f}, {c.x + 3.5f, c.y - 3.5f}}, 1.4f));
    add(out, polyline({{c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}}, 1.4f));
    return out;
}

IconShapes add_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    add(out, polyline({{c.x - 5, c.y}, {c.x + 5, c.y}}, 1.7f));
    add(out, polyline({{c.x, c.y - 5}, {c.x, c.y + 5}}, 1.7f));
    return out;
}

IconShapes card_icon_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    add(out, rect({c.x - 7.5f, c.y - 5.5f}, {c.x + 7.5f, c.y + 5.5f}, 2, 1.35f));
    add(out, circle({c.x - 3, c.y}, 1.7f, 1.35f));
    add(out, polyline({{c.x + 1, c.y - 1.5f}, {c.x + 4, c.y - 1.5f}}, 1.35f));
    add(out, polyline({{c.x + 1, c.y + 1.5f}, {c.x + 3, c.y + 1.5f}}, 1.35f));
    return out;
}

IconShapes chevron_down_shapes(ImVec2 min, ImVec2 max) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    add(out, polyline({{c.x - 3, c.y - 1.5f}, {c.x, c.y + 1.5f}, {c.x + 3, c.y - 1.5f}}, 1.3f));
    return out;
}

// The closed points are the open ones with x and y offsets swapped, so both states share the same
// centre and size and the chevron does not shift when toggled.
IconShapes disclosure_chevron_shapes(ImVec2 min, ImVec2 max, bool open) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    if (open) {
        add(out, polyline({{c.x - 4, c.y - 2}, {c.x, c.y + 2}, {c.x + 4, c.y - 2}}, 1.5f));
    } else {
        add(out, polyline({{c.x - 2, c.y - 4}, {c.x + 2, c.y}, {c.x - 2, c.y + 4}}, 1.5f));
    }
    return out;
}

IconShapes small_disclosure_chevron_shapes(ImVec2 min, ImVec2 max, bool open) {
    const ImVec2 c = centre(min, max);
    IconShapes out;
    if (open) {
        add(out, polyline({{c.x - 3.5f, c.y - 1.5f}, {c.x, c.y + 2}, {c.x + 3.5f, c.y - 1.5f}}, 1.5f));
    } else {
        add(out, polyline({{c.x - 1.5f, c.y - 3.5f}, {c.x + 2, c.y}, {c.x - 1.5f, c.y + 3.5f}}, 1.5f));
    }
    return out;
}

// A null painter is accepted and paints nothing.
void paint_icon_shapes(ImDrawList* painter, const IconShapes& shapes, ImU32 colour) {
    if (!painter || (colour & IM_COL32_A_MASK) == 0) return;
    for (int i = 0; i < shapes.count; ++i) {
        const IconShape& s = shapes.shapes[static_cast<std::size_t>(i)];
        // Dots go first because they need no stroke: the check below would skip one whose stroke
        // is zero.
        if (s.kind == IconShape::Dot) {
            painter->AddCircleFilled(s.points[0], s.radius, colour);
            continue;
        }
        // Written as a negation so that a NaN stroke is skipped as well.
        if (!(s.stroke > 0)) continue;
        switch (s.kind) {
            case IconShape::Polyline:
                painter->AddPolyline(s.points.data(), s.count, colour, ImDrawFlags_None, s.stroke);
                break;
            case IconShape::Rect:
                painter->AddRect(s.points[0], s.points[1], colour, s.radius, ImDrawFlags_None, s.stroke);
                break;
            // Zero segments lets the toolkit choose the number from the radius.
            case IconShape::Circle: painter->AddCircle(s.points[0], s.radius, colour, 0, s.stroke); break;
            case IconShape::Dot: break;
        }
    }
}

void paint_home_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, home_icon_shapes(min, max), colour);
}
void paint_server_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, server_icon_shapes(min, max), colour);
}
void paint_search_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, search_icon_shapes(min, max), colour);
}
void paint_copy_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, copy_icon_shapes(min, max), colour);
}
void paint_clear_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, clear_icon_shapes(min, max), colour);
}
void paint_add_icon(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, add_icon_shapes(min, max), colour);
}
void paint_chevron_down(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour) {
    paint_icon_shapes(p, chevron_down_shapes(min, max), colour);
}
void paint_disclosure_chevron(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour, bool open) {
    paint_icon_shapes(p, disclosure_chevron_shapes(min, max, open), colour);
}
void paint_small_disclosure_chevron(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 colour, bool open) {
    paint_icon_shapes(p, small_disclosure_chevron_shapes(min, max, open), colour);
}

// Looks the colour up in the current palette on each call, so nothing is cached here across a
// theme change. Every variant other than Home draws the card.
void paint_nav_icon(ImDrawList* p, ImVec2 min, ImVec2 max, bool selected, NavIconVariant variant) {
    const ThemePalette& palette = current_palette();
    const ImU32 colour = (selected ? palette.accent : palette.muted).u32();
    paint_icon_shapes(p, variant == NavIconVariant::Home ? home_icon_shapes(min, max) : card_icon_shapes(min, max),
                      colour);
}

}  // namespace trelvik
