/*
 * Runs the program's widgets in headless frames and checks them from three sides: the item
 * rectangle the toolkit reports, the vertices added to the window's draw list, and the nodes
 * recorded in the access tree. A test passes a body that submits widgets; the body runs anew for
 * each frame, so state that must last between frames lives outside it and is captured by
 * reference. Clicks are simulated by running the same body three times with changing mouse input.
 * Tests that depend on real glyph widths install the program's own fonts first.
 */
#include "look/widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class Widgets : public testing::HeadlessGuiTest {
protected:
    void SetUp() override {
        HeadlessGuiTest::SetUp();
        apply_appearance(true, Density::Comfortable, false);
    }

    template <class F>
    void frame(F body) {
        frame_in_window("page", ImVec2(400, 400), body);
    }
    // Presses and releases the mouse at `pos` over two frames of `body`; returns how
    // often `clicked` became true.
    template <class F>
    int click(ImVec2 pos, F body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        int clicks = 0;
        // The first frame only hovers, so that the press in the next one meets a widget already
        // under the mouse. Clicks are summed over all three frames, so a widget that fired on both
        // press and release would return 2.
        frame([&] { clicks += body(); });  // hover
        io.MouseDown[0] = true;
        frame([&] { clicks += body(); });
        io.MouseDown[0] = false;
        frame([&] { clicks += body(); });
        return clicks;
    }
    static const AccessNode* node(const std::string& id) {
        // Gives null when no node has the id. Tests look a node up again after running further
        // frames rather than keeping the pointer.
        for (const auto& n : access_tree().nodes()) {
            if (n.id == id) return &n;
        }
        return nullptr;
    }
};

TEST_F(Widgets, TabButtonIdComesFromItsLabelInTheCurrentScope) {
    ImGuiID first = 0, second = 0, scoped = 0, expected = 0;
    frame([&] {
        tab_button(false, "Aktiv");
        first = last_item_id();
        // The expected id has to be computed in the same scope as the button, since GetID hashes
        // the label together with the current id stack.
        expected = ImGui::GetID("Aktiv");
        // Text after "##" is not displayed but counts for the id, so two tabs that both read
        // "Aktiv" stay distinct.
        tab_button(false, "Aktiv##archive");
        second = last_item_id();
        ImGui::PushID("server-7");
        tab_button(false, "Aktiv");
        scoped = last_item_id();
        ImGui::PopID();
    });
    EXPECT_EQ(first, expected);
    EXPECT_NE(first, second);
    EXPECT_NE(first, scoped);
}

// The limit is a maximum, not a fixed width: "SSH" stays narrower than 200, while the long label,
// wider than 60 by nature, ends up at exactly 60.
TEST_F(Widgets, TabButtonWidthLimit) {
    ImVec2 fits, cut, natural;
    frame([&] {
        tab_button(false, "SSH", true, 200);
        fits = ImGui::GetItemRectSize();
        tab_button(false, "ein sehr langer Reitername, der nicht passt", true, 60);
        cut = ImGui::GetItemRectSize();
        tab_button(false, "ein sehr langer Reitername, der nicht passt");
        natural = ImGui::GetItemRectSize();
    });
    EXPECT_LT(fits.x, 200);
    EXPECT_FLOAT_EQ(cut.x, 60);
    EXPECT_FLOAT_EQ(cut.y, 28);
    EXPECT_GT(natural.x, 60);
}

// The vertices a call adds to the current window's draw list.
template <class F>
std::vector<ImDrawVert> vertices_of(F draw) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // An index is kept rather than a pointer, because drawing may reallocate the vertex buffer.
    // The result is a copy for the same reason: later widgets append to the same list.
    const int before = list->VtxBuffer.Size;
    draw();
    return std::vector<ImDrawVert>(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
}

// Alpha is left out because the soft edge of an anti-aliased line uses the line's colour with zero
// alpha.
bool same_rgb(ImU32 a, ImU32 b) { return (a & ~IM_COL32_A_MASK) == (b & ~IM_COL32_A_MASK); }

TEST_F(Widgets, TabButtonColoursAndUnderline) {
    struct Drawn {
        std::vector<ImDrawVert> vertices;
        ImVec2 min, max;
    };
    Drawn selected, unselected;
    frame([&] {
        selected.vertices = vertices_of([] { tab_button(true, "Aktiv"); });
        selected.min = ImGui::GetItemRectMin();
        selected.max = ImGui::GetItemRectMax();
        unselected.vertices = vertices_of([] { tab_button(false, "Archiv"); });
        unselected.min = ImGui::GetItemRectMin();
        unselected.max = ImGui::GetItemRectMax();
    });
    const ImU32 accent = current_palette().accent.u32();
    const ImU32 muted = current_palette().muted.u32();
    // With equal colours the checks below could not tell a selected tab from an unselected one.
    ASSERT_NE(accent, muted);

    // Selected: accent text, and a 2-point accent line 1 point above the bottom edge,
    // 8 points in from either side.
    ASSERT_FALSE(selected.vertices.empty());
    // The inverted start values remain if no vertex lies near the bottom edge; the minimum then
    // exceeds the maximum and the assertion after the loop reports the missing line.
    ImVec2 line_min(FLT_MAX, FLT_MAX), line_max(-FLT_MAX, -FLT_MAX);
    for (const auto& v : selected.vertices) {
        EXPECT_TRUE(same_rgb(v.col, accent));
        if (v.pos.y >= selected.max.y - 3) {  // below the text
            line_min = ImVec2(std::min(line_min.x, v.pos.x), std::min(line_min.y, v.pos.y));
            line_max = ImVec2(std::max(line_max.x, v.pos.x), std::max(line_max.y, v.pos.y));
        }
    }
    ASSERT_LT(line_min.x, line_max.x) << "no underline";
    // The line's soft edges widen it evenly, so its middle tells where it runs (the
    // painter shifts lines by half a pixel onto pixel centres).
    EXPECT_NEAR((line_min.y + line_max.y) / 2, selected.max.y - 1, 0.6);
    EXPECT_GE(line_max.y - line_min.y, 2);
    EXPECT_NEAR((line_min.x + line_max.x) / 2, (selected.min.x + selected.max.x) / 2, 0.6);
    EXPECT_NEAR(line_min.x, selected.min.x + 8, 2);

    // Unselected: muted text only, nothing near the bottom edge.
    ASSERT_FALSE(unselected.vertices.empty());
    for (const auto& v : unselected.vertices) {
        EXPECT_TRUE(same_rgb(v.col, muted));
        EXPECT_LT(v.pos.y, unselected.max.y - 2.5f);
    }
}

// The application's own fonts, whose advances are fractions of a point.
class WidgetsWithFonts : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        // The fonts need the context made by the base SetUp. The appearance is applied again
        // afterwards because that makes the body font of the installed atlas the default.
        install_fonts(font_definitions());
        apply_appearance(true, Density::Comfortable, false);
    }
};

// At its natural size a tab shows its whole label: however the widths round, no
// letter gives way to "…".
TEST_F(WidgetsWithFonts, TabButtonAtNaturalSizeShowsItsWholeText) {
    const char* const words[] = {"Aktiv",   "Archiv",    "SSH", "Übersicht",     "Git", "Wartung", "Verlauf",     "KI",
                                 "Zugänge", "Schlüssel", "ij",  "Dokumentation", "W",   "mm",      "Alle Termine"};
    // Fifteen words paired with each other give 225 labels, and so many different fractional
    // widths.
    std::vector<std::string> labels;
    for (const char* a : words) {
        for (const char* b : words) labels.push_back(std::string(a) + " " + b);
    }
    frame([&] {
        // The button font is pushed only to read its face and size for the reference text, and
        // popped so that tab_button chooses its font itself.
        ImGui::PushFont(text_style_font(TextStyle::Button));
        ImFont* font = ImGui::GetFont();
        const float size = ImGui::GetFontSize();
        ImGui::PopFont();
        for (const auto& label : labels) {
            // Every label is drawn at the same place. One below the other, 225 tabs would run out
            // of the 400-point window and be clipped.
            ImGui::SetCursorPos(ImVec2(8, 8));
            const auto drawn = vertices_of([&] { tab_button(false, label.c_str(), true, 10000); });
            const auto expected = vertices_of([&] {
                ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(50, 200), IM_COL32_WHITE, label.c_str());
            });
            // An unselected tab draws nothing but its text, so its vertices can be compared one to
            // one with plain text. Position and colour differ on purpose; only the count and the
            // texture coordinates, which identify the glyphs, have to agree.
            ASSERT_EQ(drawn.size(), expected.size()) << label;
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                EXPECT_EQ(drawn[i].uv.x, expected[i].uv.x) << label;  // the same glyphs
                EXPECT_EQ(drawn[i].uv.y, expected[i].uv.y) << label;
            }
        }
    });
}

TEST_F(WidgetsWithFonts, SectionHeadingIsTwentyPointsHigh) {
    ImVec2 size;
    frame([&] {
        section_heading("Sicherungen");
        size = ImGui::GetItemRectSize();
    });
    ImFont* font = font_of(FontFamily::Medium, 20);
    EXPECT_FLOAT_EQ(size.y, 20);
    EXPECT_NEAR(size.x, font->CalcTextSizeA(20, FLT_MAX, 0, "Sicherungen").x, 0.5);
    EXPECT_EQ(node("Sicherungen")->role, "heading");
}

TEST_F(Widgets, RowLabelLayoutPaintsOneLineInsideTheRow) {
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"db-prod-frankfurt-01.example.internal", 60},     // too long: cut
        {"erste Zeile\nzweite Zeile\ndritte Zeile", 300},  // several lines: the first only
        {"kurz", 300},
    };
    frame([&] {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const float size = ImGui::GetFontSize();
        for (const auto& c : cases) {
            // The row is 28 points high and starts at x = 10, so the 60-point case must end by x =
            // 70. A second text line would fall below y = 128.
            const ImVec2 min(10, 100), max(10 + c.width, 128);
            const auto drawn = vertices_of(
                [&] { row_label_layout(painter, c.text, ImGui::GetFont(), size, IM_COL32_WHITE, min, max); });
            ASSERT_FALSE(drawn.empty()) << c.text;
            for (const auto& v : drawn) {
                EXPECT_GE(v.pos.y, min.y) << c.text;
                EXPECT_LE(v.pos.y, max.y) << c.text;
                EXPECT_LE(v.pos.x, max.x) << c.text;
            }
        }
        // Empty text must add no vertices at all.
        EXPECT_TRUE(vertices_of([&] {
                        row_label_layout(painter, "", ImGui::GetFont(), size, IM_COL32_WHITE, ImVec2(0, 0),
                                         ImVec2(100, 28));
                    }).empty());
    });
}

TEST_F(Widgets, TabButtonSelectionShowsInTheAccessTreeAndClicks) {
    bool archive = false;
    auto body = [&] {
        int clicks = 0;
        if (tab_button(!archive, "Aktiv", false, 0, "Aktive Server")) {
            archive = false;
            ++clicks;
        }
        ImGui::SameLine();
        if (tab_button(archive, "Archiv", false, 0, "Archivierte Server")) {
            archive = true;
            ++clicks;
        }
        return clicks;
    };
    frame(body);
    const AccessNode* active = node("Aktiv");
    ASSERT_NE(active, nullptr);
    // The node is found by the button's label, while the last argument of tab_button supplies the
    // text announced for it.
    EXPECT_EQ(active->label, "Aktive Server");
    EXPECT_EQ(active->role, "tab");
    EXPECT_EQ(active->checked, true);
    const AccessNode* archived = node("Archiv");
    ASSERT_NE(archived, nullptr);
    const ImVec2 centre(archived->rect.x + archived->rect.w / 2, archived->rect.y + archived->rect.h / 2);
    EXPECT_EQ(click(centre, body), 1);
    EXPECT_TRUE(archive);
    // The click sets `archive` after both tabs of that frame were submitted with the old value, so
    // the tree shows the new selection only after one more frame.
    frame(body);
    EXPECT_EQ(node("Archiv")->checked, true);
    EXPECT_EQ(node("Aktiv")->checked, false);
}

TEST_F(Widgets, PrimaryButtonMinimumSizeAndDisabledState) {
    bool enabled = false;
    ImVec2 tall, plain;
    auto body = [&] {
        primary_button("Entsperren", ImVec2(0, 60));
        tall = ImGui::GetItemRectSize();
        const bool clicked = enabled_primary_button(enabled, "Speichern");
        plain = ImGui::GetItemRectSize();
        return clicked ? 1 : 0;
    };
    frame(body);
    EXPECT_FLOAT_EQ(tall.y, 60);
    EXPECT_LT(plain.y, 60);
    EXPECT_TRUE(node("Entsperren")->enabled);
    EXPECT_FALSE(node("Speichern")->enabled);
    const auto r = node("Speichern")->rect;
    const ImVec2 centre(r.x + r.w / 2, r.y + r.h / 2);
    // The same point is clicked while disabled and then enabled. The second click counting once
    // shows that the first was refused and did not simply miss the button.
    EXPECT_EQ(click(centre, body), 0);
    enabled = true;
    EXPECT_EQ(click(centre, body), 1);
    EXPECT_TRUE(node("Speichern")->enabled);
}

TEST_F(Widgets, NavLinkButtonFillsTheWidth) {
    ImVec2 size;
    float available = 0;
    frame([&] {
        // Measured before the button is submitted, while the cursor is still at the start of the
        // line.
        available = ImGui::GetContentRegionAvail().x;
        nav_link_button(true, NavIconVariant::Home, "Startseite", 28);
        size = ImGui::GetItemRectSize();
    });
    EXPECT_FLOAT_EQ(size.x, available);
    EXPECT_FLOAT_EQ(size.y, 28);
    EXPECT_EQ(node("Startseite")->checked, true);
}

TEST_F(Widgets, ModalDimsLessInTheLightTheme) {
    bool shown = false;
    auto body = [&] {
        // end_themed_modal belongs to a true result only, like the toolkit's own popup calls. The
        // modal is a window of its own, so it can be 464 wide although the page has 400.
        if (begin_themed_modal("form", 464)) {
            shown = true;
            ImGui::TextUnformatted("Inhalt");
            end_themed_modal();
        }
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(shown);
    EXPECT_NE(node("form"), nullptr);
    EXPECT_FLOAT_EQ(node("form")->rect.w, 464);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg].w, 155.0f / 255.0f, 1e-6);
    apply_appearance(false, Density::Comfortable, false);
    frame(body);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg].w, 82.0f / 255.0f, 1e-6);
}

TEST_F(Widgets, FitTextWithEllipsis) {
    // A frame has to run first, because GetFont and GetFontSize return what NewFrame set up.
    frame([] {});
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string long_text = "db-prod-frankfurt-01.example.internal";
    const float full = font->CalcTextSizeA(size, FLT_MAX, 0, long_text.c_str()).x;
    // A text exactly as wide as the limit still fits and gets no ellipsis.
    EXPECT_EQ(fit_text_with_ellipsis(font, size, long_text, full), long_text);
    const std::string cut = fit_text_with_ellipsis(font, size, long_text, full / 2);
    ASSERT_GE(cut.size(), 3u);
    // The ellipsis takes three bytes in UTF-8, so cutting three bytes off the end leaves the kept
    // part, which must be a prefix of the original.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(long_text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    EXPECT_LE(font->CalcTextSizeA(size, FLT_MAX, 0, cut.c_str()).x, full / 2);
    // Never splits a character, even with no room at all.
    const std::string umlauts = fit_text_with_ellipsis(font, size, "äöüäöüäöü", 0);
    // At width 0 the ellipsis is returned although it is wider than the limit.
    EXPECT_EQ(umlauts, "\u2026");
    const std::string some = fit_text_with_ellipsis(font, size, "äöüäöüäöü", size * 3);
    // Each umlaut takes two bytes, so the kept part must have an even length: four umlauts and the
    // ellipsis make 11 bytes, and 11 - 3 = 8.
    EXPECT_EQ((some.size() - 3) % 2, 0u);
    EXPECT_EQ(fit_text_with_ellipsis(font, size, "", 10), "");
    // One line at most: a line break ends the text, and the "…" marks the rest.
    EXPECT_EQ(fit_text_with_ellipsis(font, size, "erste\nzweite", 1000), "erste\u2026");
    EXPECT_EQ(fit_text_with_ellipsis(font, size, "\nzweite", 1000), "\u2026");
    const std::string first_cut = fit_text_with_ellipsis(font, size, long_text + "\nmehr", full / 2);
    // Text that is both too wide and broken into lines gets a single ellipsis, the same result as
    // without the line break.
    EXPECT_EQ(first_cut, cut);
}

TEST_F(Widgets, FixedWidthLabelKeepsTheFullTextForTheAccessTree) {
    ImVec2 size;
    frame([&] {
        fixed_width_label(40, "ein langer Zelleninhalt");
        size = ImGui::GetItemRectSize();
    });
    // The label takes the full 40 points whatever its text needs; only the drawing is shortened,
    // not the text in the tree.
    EXPECT_FLOAT_EQ(size.x, 40);
    EXPECT_EQ(node("ein langer Zelleninhalt")->label, "ein langer Zelleninhalt");
}

}  // namespace
}  // namespace trelvik
