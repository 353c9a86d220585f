/*
 * Draws the shared widgets in Dear ImGui frames without a window or renderer and checks their
 * size, ids, clicks and accessibility nodes. A test passes a body to frame(), which clears the
 * access tree, draws the body in a fixed 400 by 400 window and ends the frame. Afterwards node()
 * finds what the widgets registered, and click() plays mouse input at a point taken from such a
 * node. Item sizes and ids must be read inside the body, right after the widget, because they
 * belong to the last item drawn.
 */
#include "core/widgets.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "core/theme.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {
namespace {

class Widgets : public testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        // Keeps ImGui from loading or saving window settings, which would carry state from one run
        // to the next.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Comes after CreateContext() because it writes to the style of the current context.
        apply_appearance(true, Density::Comfortable, false);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Runs one frame with `body` inside a plain window at the top-left corner.
    template <class F>
    void frame(F body) {
        // The tree must be emptied before widgets register themselves, so that after the frame it
        // describes this frame alone.
        access_tree().begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // Presses and releases the mouse at `pos` over two frames of `body`; returns how
    // often `clicked` became true.
    template <class F>
    int click(ImVec2 pos, F body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        int clicks = 0;
        // The body is drawn with the pointer resting on the target before the button goes down. A
        // button normally reports its click on release, so the last frame is usually the one that
        // counts; the body must keep its layout through all three.
        frame([&] { clicks += body(); });  // hover
        io.MouseDown[0] = true;
        frame([&] { clicks += body(); });
        io.MouseDown[0] = false;
        frame([&] { clicks += body(); });
        return clicks;
    }
    // Returns null for an unknown id. The pointer leads into the tree's own nodes, so it has to be
    // fetched again after each frame().
    static const AccessNode* node(const std::string& id) {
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
        first = ImGui::GetItemID();
        expected = ImGui::GetID("Aktiv");
        // ImGui does not show what follows "##" but counts it towards the id, so two tabs can both
        // read "Aktiv" and stay distinct.
        tab_button(false, "Aktiv##archive");
        second = ImGui::GetItemID();
        // A pushed scope changes the id of the same label, so equal tabs under different servers
        // do not clash.
        ImGui::PushID("server-7");
        tab_button(false, "Aktiv");
        scoped = ImGui::GetItemID();
        ImGui::PopID();
    });
    EXPECT_EQ(first, expected);
    EXPECT_NE(first, second);
    EXPECT_NE(first, scoped);
}

TEST_F(Widgets, TabButtonWidthLimit) {
    ImVec2 fits, cut, natural;
    frame([&] {
        // The limit is a maximum, not a fixed width: the short label stays below 200, the long one
        // is cut to exactly 60, and without a limit it takes the room it needs.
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

TEST_F(Widgets, TabButtonSelectionShowsInTheAccessTreeAndClicks) {
    bool archive = false;
    // The state changes while the frame is being drawn. When "Archiv" is clicked, "Aktiv" has
    // already been drawn as selected, so one more frame is needed before the tree shows the new
    // selection.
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
    EXPECT_EQ(active->label, "Aktive Server");
    EXPECT_EQ(active->role, "tab");
    EXPECT_EQ(active->checked, true);
    const AccessNode* archived = node("Archiv");
    ASSERT_NE(archived, nullptr);
    // Worked out before click(), whose frames rebuild the tree that archived points into.
    const ImVec2 centre(archived->rect.x + archived->rect.w / 2, archived->rect.y + archived->rect.h / 2);
    EXPECT_EQ(click(centre, body), 1);
    EXPECT_TRUE(archive);
    frame(body);
    EXPECT_EQ(node("Archiv")->checked, true);
    EXPECT_EQ(node("Aktiv")->checked, false);
}

TEST_F(Widgets, PrimaryButtonMinimumSizeAndDisabledState) {
    bool enabled = false;
    ImVec2 tall, plain;
    auto body = [&] {
        // Zero leaves the width to the button, and 60 sets the height. The next button has no such
        // size and must come out lower.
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
    // The rectangle is copied, so it stays usable through the frames that follow.
    const auto r = node("Speichern")->rect;
    const ImVec2 centre(r.x + r.w / 2, r.y + r.h / 2);
    // No click while disabled, then one at the same point once enabled; the second result proves
    // that the first did not simply miss the button.
    EXPECT_EQ(click(centre, body), 0);
    enabled = true;
    EXPECT_EQ(click(centre, body), 1);
    EXPECT_TRUE(node("Speichern")->enabled);
}

TEST_F(Widgets, NavLinkButtonFillsTheWidth) {
    ImVec2 size;
    float available = 0;
    frame([&] {
        // Measured before the button is drawn, at the position where it will start.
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
        if (begin_themed_modal("form", 464)) {
            shown = true;
            ImGui::TextUnformatted("Inhalt");
            end_themed_modal();
        }
    };
    // Drawn twice because ImGui can need a frame to open and measure a new popup before its size
    // is settled.
    frame(body);
    frame(body);
    EXPECT_TRUE(shown);
    EXPECT_NE(node("form"), nullptr);
    EXPECT_FLOAT_EQ(node("form")->rect.w, 464);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg].w, 155.0f / 255.0f, 1e-6);
    // The modal stays open while the theme changes. The dimming has to fall from 155/255, about
    // 0.61, to 82/255, about 0.32, by the next frame.
    apply_appearance(false, Density::Comfortable, false);
    frame(body);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg].w, 82.0f / 255.0f, 1e-6);
}

TEST_F(Widgets, FitTextWithEllipsis) {
    // ImGui sets the current font in NewFrame(), so an empty frame has to run before GetFont() is
    // of use.
    frame([] {});
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string long_text = "db-prod-frankfurt-01.example.internal";
    const float full = font->CalcTextSizeA(size, FLT_MAX, 0, long_text.c_str()).x;
    // A width that matches exactly counts as fitting, so nothing is cut.
    EXPECT_EQ(fit_text_with_ellipsis(font, size, long_text, full), long_text);
    const std::string cut = fit_text_with_ellipsis(font, size, long_text, full / 2);
    ASSERT_GE(cut.size(), 3u);
    // The ellipsis takes three bytes in UTF-8. What stands before it must be an unchanged
    // beginning of the text, and both together must keep within the width.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
    EXPECT_EQ(long_text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    EXPECT_LE(font->CalcTextSizeA(size, FLT_MAX, 0, cut.c_str()).x, full / 2);
    // Never splits a character, even with no room at all.
    const std::string umlauts = fit_text_with_ellipsis(font, size, "äöüäöüäöü", 0);
    // With no room the ellipsis still comes back, although it is wider than the limit.
    EXPECT_EQ(umlauts, "\u2026");
    const std::string some = fit_text_with_ellipsis(font, size, "äöüäöüäöü", size * 3);
    // Each umlaut has two bytes, so an odd remainder would mean half a character: two umlauts and
    // the ellipsis make 7 bytes, and 7 - 3 = 4. The uncut text of 18 bytes would leave 15 and fail
    // too.
    EXPECT_EQ((some.size() - 3) % 2, 0u);
    EXPECT_EQ(fit_text_with_ellipsis(font, size, "", 10), "");
}

TEST_F(Widgets, FixedWidthLabelKeepsTheFullTextForTheAccessTree) {
    ImVec2 size;
    frame([&] {
        // The cell is held to 40 pixels, but the node keeps the whole text as both id and label,
        // so a screen reader is not given the shortened form.
        fixed_width_label(40, "ein langer Zelleninhalt");
        size = ImGui::GetItemRectSize();
    });
    EXPECT_FLOAT_EQ(size.x, 40);
    EXPECT_EQ(node("ein langer Zelleninhalt")->label, "ein langer Zelleninhalt");
}

}  // namespace
}  // namespace trelvik
