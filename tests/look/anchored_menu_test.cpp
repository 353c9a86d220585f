/*
 * Compares the corner that anchored_menu_position returns with hand-worked positions in one 1280
 * by 800 area.
 */
#include "look/anchored_menu.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(AnchoredMenu, StandsBelowItsButtonOrAboveWhereThereIsNoRoom) {
    struct Case {
        const char* name;
        ImVec2 button_min, button_max, menu;
        ImVec2 expected;
    };
    const ImVec2 area_min(0, 0), area_max(1280, 800);
    // Below, y is the button's bottom edge. At 788 a 150 high menu would end at 938, past 800, so
    // it ends at the button's top: 760 - 150 = 610. At the right edge x becomes 1280 - 200 = 1080;
    // a 1400 wide menu would give -120 and is held at 0.
    const Case cases[] = {
        {"below, left-aligned", {100, 40}, {180, 68}, {200, 150}, {100, 68}},
        {"not yet measured", {100, 40}, {180, 68}, {0, 0}, {100, 68}},
        {"above at the bottom edge", {100, 760}, {180, 788}, {200, 150}, {100, 610}},
        {"below when neither fits: the menu then scrolls", {100, 300}, {180, 328}, {200, 700}, {100, 328}},
        {"moved left at the right edge", {1200, 40}, {1270, 68}, {200, 150}, {1080, 68}},
        {"never past the left edge", {10, 40}, {60, 68}, {1400, 150}, {0, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImVec2 pos = anchored_menu_position(c.button_min, c.button_max, c.menu, area_min, area_max);
        EXPECT_FLOAT_EQ(pos.x, c.expected.x);
        EXPECT_FLOAT_EQ(pos.y, c.expected.y);
    }
}

}  // namespace
}  // namespace trelvik
