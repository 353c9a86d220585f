/*
 * Checks the plain functions behind two top bar menus: the workspace picker, whose id, label,
 * choices and width come from a JSON context and the free room, and the tools menu with its page
 * list. The picker functions run over one case table, so that id, label and choices are checked
 * against the same context. No window or app object is needed.
 */
#include "model/top_bar_menus.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(TopBarMenus, StorePickerIdLabelAndChoices) {
    struct Case {
        const char* name;
        json context;
        bool switching;
        std::string id, label;
        std::vector<std::string> choice_ids;
    };
    // A profile is offered when its joined is true: t2 says false and t3 lacks the key, so both
    // drop out.
    const json profiles = json::array({
        {{"id", "t1"}, {"name", "Team Nord"}, {"joined", true}},
        {{"id", "t2"}, {"name", "Eingeladen"}, {"joined", false}},
        {{"id", "t3"}, {"name", "Ohne Angabe"}},
        {{"id", "t4"}, {"name", "Team Süd"}, {"joined", true}},
        {{"joined", true}},  // no id or name: offered with empty texts
    });
    // A null context, an empty id and a profiles value that is no list fall back to the local
    // entry. A switch in progress changes the label but not the id.
    const std::vector<Case> cases = {
        {"no context", json(nullptr), false, "local", "Lokaler Bestand", {"local"}},
        {"empty id", {{"id", ""}, {"name", ""}}, false, "local", "Lokaler Bestand", {"local"}},
        {"shared",
         {{"id", "t1"}, {"name", "Team Nord"}, {"profiles", profiles}},
         false,
         "t1",
         "Team Nord",
         {"local", "t1", "t4", ""}},
        {"switching", {{"id", "t1"}, {"name", "Team Nord"}}, true, "t1", "Arbeitsbereich wird geöffnet …", {"local"}},
        {"profiles not a list", {{"profiles", json::object()}}, false, "local", "Lokaler Bestand", {"local"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(current_workspace_id(c.context), c.id) << c.name;
        EXPECT_EQ(workspace_picker_label(c.context, c.switching), c.label) << c.name;
        std::vector<std::string> ids;
        for (const auto& choice : workspace_picker_choices(c.context)) ids.push_back(choice.id);
        EXPECT_EQ(ids, c.choice_ids) << c.name;
    }
    const auto choices = workspace_picker_choices({{"profiles", profiles}});
    EXPECT_EQ(choices[0].label, "Lokaler Bestand");
    // Index 0 is the fixed local entry, so index 2 is t4, the second joined profile.
    EXPECT_EQ(choices[2].label, "Team Süd");
}

TEST(TopBarMenus, StorePickerWidthFollowsTheRoomLeft) {
    // The widths fit room - 330, held between 120 and 245: 500 gives 170, and 575 just reaches the
    // upper bound.
    const std::pair<float, float> cases[] = {{100, 120}, {449, 120}, {450, 120}, {500, 170}, {575, 245}, {2000, 245}};
    for (const auto& [room, width] : cases) EXPECT_FLOAT_EQ(workspace_picker_width(room), width) << room;
}

TEST(TopBarMenus, ToolsMenuPagesAndSelection) {
    std::vector<int> order;
    for (const auto& [page, label] : kToolPages) {
        order.push_back(static_cast<int>(page));
        EXPECT_FALSE(std::string(label).empty());
    }
    EXPECT_EQ(order, (std::vector<int>{14, 15, 17, 16, 19}));
    for (int i = 0; i < kPageCount; ++i) {
        // 18 lies between tool pages without being one, so a plain range test would fail here.
        const bool expected = i == 14 || i == 15 || i == 16 || i == 17 || i == 19;
        EXPECT_EQ(is_tool_page(static_cast<Page>(i)), expected) << i;
    }
}

}  // namespace
}  // namespace trelvik
