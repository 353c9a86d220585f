/*
 * Pins the fixed numbering of the pages to their German titles, to label matching, to page kinds
 * and to the step taken on going back. The title table is read by plain index, while two loops
 * turn each index below kPageCount into a Page through page_from_index and test the predicates on
 * it. Renumbering a page therefore breaks several tests together.
 */
#include "model/pages.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(Pages, TitlesByIndex) {
    // Titles reach further than pages: 20, 21 and 23 have one, yet page_from_index(20) yields
    // nothing. An index without a title, such as 24 or -1, gives an empty string.
    const std::pair<int, const char*> cases[] = {
        {0, "Startseite"},
        {1, "Übersicht"},
        {2, "Sammlung"},
        {4, "SSH-Konsole"},
        {5, "VNC Viewer"},
        {12, "Verlauf"},
        {13, "Alle Zugänge"},
        {16, "Alle KI-Freigaben"},
        {19, "Arbeitsbereiche"},
        {20, "Darstellung"},
        {21, "Sicherungen"},
        {23, "App-Info"},
        {24, ""},
        {-1, ""},
    };
    for (const auto& [index, title] : cases) EXPECT_EQ(page_title(index), title) << index;
    EXPECT_EQ(section_title(SettingsSection::Security), "Sicherheit");
    std::ostringstream out;
    out << Page::AllReminders;
    EXPECT_EQ(out.str(), "Alle Termine");
}

TEST(Pages, MatchesLabelIsExact) {
    for (int i = 0; i < kPageCount; ++i) {
        const Page page = *page_from_index(i);
        EXPECT_EQ(matches_label(page, "Übersicht"), page == Page::Overview) << i;
        EXPECT_FALSE(matches_label(page, "übersicht")) << i;
        EXPECT_FALSE(matches_label(page, "Übersicht ")) << i;
    }
    EXPECT_FALSE(page_from_index(20).has_value());
}

TEST(Pages, Kinds) {
    for (int i = 0; i < kPageCount; ++i) {
        const Page page = *page_from_index(i);
        // Adding the four answers as integers catches a page of no kind (0) as well as a page of
        // two kinds (2), which a logical or would let through.
        const int kinds = int(page == Page::Home) + int(page == Page::Collection) + int(is_global_page(page)) +
                          int(is_server_tab(page));
        EXPECT_EQ(kinds, 1) << "every page is of exactly one kind: " << page;
        EXPECT_EQ(is_live_session_page(page), i == 4 || i == 5) << i;
        EXPECT_EQ(is_global_page(page), i >= 13) << i;
    }
}

TEST(Pages, NavigateBackStep) {
    struct Case {
        Page previous;
        bool has_remembered;
        bool exists;
        Page page;
        bool select;
        bool clear;
    };
    // Git needs its server and falls back to Overview once that is gone, while the global pages
    // and Collection stay. Home stays too, but drops the selection.
    const Case cases[] = {
        {Page::Overview, false, false, Page::Overview, false, false},
        {Page::Git, true, true, Page::Git, true, false},
        {Page::Home, true, true, Page::Home, true, false},
        {Page::Git, true, false, Page::Overview, false, false},  // deleted server: its tab is gone
        {Page::AllCredentials, true, false, Page::AllCredentials, false, false},
        {Page::Workspaces, true, false, Page::Workspaces, false, false},
        {Page::Collection, true, false, Page::Collection, false, false},
        {Page::Home, true, false, Page::Home, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(page_title(c.previous));
        const auto step = navigate_back_step(c.previous, c.has_remembered, c.exists);
        EXPECT_EQ(step.page, c.page);
        EXPECT_EQ(step.select_remembered, c.select);
        EXPECT_EQ(step.clear_selection, c.clear);
    }
}

}  // namespace
}  // namespace trelvik
