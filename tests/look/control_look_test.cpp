// The look of the framed controls with the application's own fonts: the font of
// every kind of button, the size of a check box in both densities, and the border
// of a control by its state.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/secret_input.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class ControlLook : public testing::HeadlessGuiTest {
protected:
    void SetUp() override {
        HeadlessGuiTest::SetUp();
        install_fonts(font_definitions());
        apply_appearance(true, Density::Comfortable, false);
    }
    template <class F>
    void frame(F body) {
        frame_in_window("page", ImVec2(600, 400), body);
    }
};

// A button is as wide as its text in the button style plus the horizontal margins
// on both sides: a button in the body font would be wider.
TEST_F(ControlLook, EveryButtonKindUsesTheButtonFontAtTheWidgetHeight) {
    struct Case {
        const char* kind;
        bool (*draw)(const char*);
    };
    const Case cases[] = {
        {"themed_button", [](const char* label) { return themed_button(label); }},
        {"plain_button", [](const char* label) { return plain_button(label); }},
        {"primary_button", [](const char* label) { return primary_button(label); }},
    };
    const char* label = "Bestandsverwaltung per MCP freigeben";
    ImFont* button_font = text_style_font(TextStyle::Button);
    ASSERT_EQ(button_font, font_of(FontFamily::Medium, kButtonSize));
    ASSERT_FLOAT_EQ(button_font->FontSize, 15);
    const float text = button_font->CalcTextSizeA(kButtonSize, FLT_MAX, 0, label).x;
    const float body_text = text_style_font(TextStyle::Body)->CalcTextSizeA(kBodySize, FLT_MAX, 0, label).x;
    ASSERT_GT(std::abs(body_text - text), 3) << "the two fonts must tell apart";
    for (const Density density : {Density::Comfortable, Density::Compact}) {
        apply_appearance(true, density, false);
        const DensityMetrics m = density_metrics(density);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (density == Density::Compact ? " compact" : " comfortable"));
            ImVec2 size;
            frame([&] {
                c.draw(label);
                size = ImGui::GetItemRectSize();
            });
            // Item sizes are whole points.
            EXPECT_NEAR(size.x, text + 2 * m.button_padding_x, 1.0);
            EXPECT_FLOAT_EQ(size.y, m.interactive_height);
        }
    }
    ImVec2 small;
    frame([&] {
        themed_small_button(label);
        small = ImGui::GetItemRectSize();
    });
    EXPECT_NEAR(small.x, text + 2 * ImGui::GetStyle().FramePadding.x, 1.0);
    EXPECT_FLOAT_EQ(small.y, kButtonSize);
}

// A check box is a square of the body line and the toolkit's own padding, the same
// in both densities, while buttons beside it take the density's height.
TEST_F(ControlLook, ACheckBoxKeepsItsOwnSizeInBothDensities) {
    const float square = kBodySize + 2 * ImGuiStyle().FramePadding.y;
    for (const Density density : {Density::Comfortable, Density::Compact}) {
        SCOPED_TRACE(density == Density::Compact ? "compact" : "comfortable");
        apply_appearance(true, density, false);
        bool ticked = false, labelled = true;
        ImVec2 plain, button;
        frame([&] {
            themed_checkbox("##ticked", &ticked);
            plain = ImGui::GetItemRectSize();
            labelled_checkbox("Ich habe die Warnung gelesen", labelled);
            themed_button("Speichern");
            button = ImGui::GetItemRectSize();
        });
        // The labelled box draws its label apart (it wraps); box and a one-line
        // label together are as high as the box alone.
        const auto& nodes = access_tree().nodes();
        const auto with_label = std::find_if(nodes.rbegin(), nodes.rend(), [](const AccessNode& n) {
            return n.role == "checkbox" && n.label == "Ich habe die Warnung gelesen";
        });
        ASSERT_NE(with_label, nodes.rend());
        EXPECT_FLOAT_EQ(plain.x, square);
        EXPECT_FLOAT_EQ(plain.y, square);
        EXPECT_FLOAT_EQ(with_label->rect.h, square);
        EXPECT_FLOAT_EQ(button.y, density_metrics(density).interactive_height);
    }
}

// Where a border colour was painted. With square corners a stroke's vertices at
// the top-left corner lie half its drawn width out from the path and half in, so
// their horizontal spread grows one for one with the stroke's width.
struct Stroke {
    bool found = false;
    float spread = 0;
};

Stroke stroke_of(const std::vector<ImDrawVert>& vertices, ImU32 colour, ImVec2 min, ImVec2 max) {
    Stroke stroke;
    float left = FLT_MAX, right = -FLT_MAX;
    for (const ImDrawVert& v : vertices) {
        if ((v.col & ~IM_COL32_A_MASK) != (colour & ~IM_COL32_A_MASK) || (v.col & IM_COL32_A_MASK) == 0) continue;
        stroke.found = true;
        EXPECT_GE(v.pos.x, min.x - 2.01f);
        EXPECT_LE(v.pos.x, max.x + 2.01f);
        if (v.pos.x < min.x + 5 && v.pos.y < min.y + 5) {
            left = std::min(left, v.pos.x);
            right = std::max(right, v.pos.x);
        }
    }
    if (stroke.found && right >= left) stroke.spread = right - left;
    return stroke;
}

TEST_F(ControlLook, TheBorderFollowsTheState) {
    enum class Control { Button, CheckBox, TextField };
    struct Case {
        const char* name;
        Control control;
        bool hover, press;
        const char* colour;  // "muted", "accent" or none
        float width;
    };
    const Case cases[] = {
        {"resting button", Control::Button, false, false, nullptr, 0},
        {"hovered button", Control::Button, true, false, "muted", 1},
        {"pressed button", Control::Button, true, true, "accent", 2},
        {"hovered check box", Control::CheckBox, true, false, "muted", 1},
        {"resting text field", Control::TextField, false, false, nullptr, 0},
        {"hovered text field", Control::TextField, true, false, "muted", 1},
        // Clicked into: the field is being edited, and keeps its accent outline
        // after the button is let go.
        {"focused text field", Control::TextField, true, true, "accent", 2},
    };
    for (const bool dark : {true, false}) {
        apply_appearance(dark, Density::Comfortable, false);
        ImGui::GetStyle().FrameRounding = 0;  // square corners to measure the stroke at
        const ThemePalette& palette = theme_palette(dark);
        std::vector<float> spreads(std::size(cases), 0);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            EXPECT_EQ(state_border_for(c.hover || c.press, c.press).width, c.width);
            bool ticked = false;
            secure::SecretText text("db-prod-01");
            std::vector<ImDrawVert> drawn;
            ImVec2 min, max;
            auto body = [&] {
                ImDrawList* list = ImGui::GetWindowDrawList();
                const int before = list->VtxBuffer.Size;
                ImGui::SetCursorPos(ImVec2(40, 40));
                switch (c.control) {
                    case Control::Button: themed_button("Speichern"); break;
                    case Control::CheckBox: themed_checkbox("##box", &ticked); break;
                    case Control::TextField:
                        ImGui::SetNextItemWidth(200);
                        input_text("##field", text);
                        break;
                }
                min = ImGui::GetItemRectMin();
                max = ImGui::GetItemRectMax();
                drawn.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
            };
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(-100, -100);
            io.MouseDown[0] = false;
            frame(body);
            if (c.hover) io.MousePos = ImVec2(min.x + 10, (min.y + max.y) / 2);
            frame(body);
            if (c.press) io.MouseDown[0] = true;
            frame(body);
            if (c.control == Control::TextField) {
                io.MouseDown[0] = false;
                frame(body);
            }
            if (c.control == Control::CheckBox) max.x = min.x + (max.y - min.y);
            const Stroke muted = stroke_of(drawn, palette.muted.u32(), min, max);
            const Stroke accent = stroke_of(drawn, palette.accent.u32(), min, max);
            const std::string colour = c.colour ? c.colour : "";
            EXPECT_EQ(muted.found, colour == "muted");
            EXPECT_EQ(accent.found, colour == "accent");
            spreads[i] = colour == "muted" ? muted.spread : colour == "accent" ? accent.spread : 0;
        }
        // The pressed and the focused border are one point wider than the hovered one.
        EXPECT_NEAR(spreads[2] - spreads[1], 1, 0.01);
        EXPECT_NEAR(spreads[6] - spreads[5], 1, 0.01);
        EXPECT_NEAR(spreads[3], spreads[1], 0.01);
    }
}

TEST_F(ControlLook, TheCallToActionButtonHasNoBorderInAnyState) {
    std::vector<ImDrawVert> drawn;
    ImVec2 min, max;
    auto body = [&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        primary_button("Entsperren");
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        drawn.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
    };
    frame(body);
    ImGui::GetIO().MousePos = ImVec2(min.x + 5, min.y + 5);
    frame(body);
    ImGui::GetIO().MouseDown[0] = true;
    frame(body);
    ImGui::GetIO().MouseDown[0] = false;
    EXPECT_FALSE(stroke_of(drawn, current_palette().accent.u32(), min, max).found);
    EXPECT_FALSE(stroke_of(drawn, current_palette().muted.u32(), min, max).found);
}

}  // namespace
}  // namespace trelvik
