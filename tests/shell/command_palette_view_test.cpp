#include "shell/command_palette_view.hpp"

#include <gtest/gtest.h>

#include "app/palette.hpp"
#include "dialog_test_support.hpp"

namespace trelvik {
namespace {

class CommandPaletteView : public testing::DialogFixture {};

// Typing changes how many rows the list holds, and with it the palette's height;
// the search field stays where it was, so the text being typed does not jump.
TEST_F(CommandPaletteView, TheSearchFieldKeepsItsPlaceWhileTheListChanges) {
    const std::string field = "Server, Bereich oder Aktion suchen";
    open_command_palette(*app);
    show();
    const AccessNode* before = find("textbox", field);
    ASSERT_NE(before, nullptr);
    const AccessRect start = before->rect;
    EXPECT_EQ(find("text", "0 Treffer"), nullptr);

    // Typed into the field, which has the keyboard from the start.
    for (const char* typed : {"a", "lp", "-kein-solcher-eintrag"}) {
        SCOPED_TRACE(typed);
        ImGui::GetIO().AddInputCharactersUTF8(typed);
        show();
        const AccessNode* now = find("textbox", field);
        ASSERT_NE(now, nullptr);
        EXPECT_FLOAT_EQ(now->rect.y, start.y);
        EXPECT_FLOAT_EQ(now->rect.x, start.x);
    }
    EXPECT_EQ(app->dialogs.palette.query, "alp-kein-solcher-eintrag");
    EXPECT_NE(find("text", "0 Treffer"), nullptr) << "the list did change";
}

TEST(PaletteTop, CentresThePaletteAsIfTheListWereAsTallAsItMayGet) {
    // The tallest list is 360 in a tall window: the palette's top leaves equal room
    // above and below that height, and never goes above the work area.
    const float fixed = 2 * 16.0f + 2 * 34 + 4 + 1 + 16 + 5 * 8;
    EXPECT_FLOAT_EQ(palette_top(20, 1000, 34, 16, 8), 20 + (1000 - fixed - 360) / 2);
    EXPECT_FLOAT_EQ(palette_top(20, 100, 34, 16, 8), 20);
}

}  // namespace
}  // namespace trelvik
