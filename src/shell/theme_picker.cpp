/*
 * Draws a row of buttons that act as one radio group on the caller's ThemeMode. Each button is
 * styled by comparing that value with its own mode, and a click writes the mode straight into the
 * reference. The result compares the value with the one at entry, so clicking the chosen button
 * again returns false.
 */
#include "shell/theme_picker.hpp"

#include <string>

#include <imgui.h>

#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

struct ThemeChoice {
    ThemeMode mode;
    const char* label;
};
constexpr ThemeChoice kChoices[] = {
    {ThemeMode::System, "System"},
    {ThemeMode::Light, "Hell"},
    {ThemeMode::Dark, "Dunkel"},
};

}  // namespace

bool theme_picker(ThemeMode& theme) {
    const ThemeMode before = theme;
    const ThemePalette& palette = current_palette();
    ImGui::PushID("theme-picker");
    for (std::size_t i = 0; i < std::size(kChoices); ++i) {
        const ThemeChoice& choice = kChoices[i];
        if (i > 0) ImGui::SameLine(0, 4);
        // Read before the click is handled, so the clicked button keeps its old look for this
        // frame while buttons after it already compare with the new value.
        const bool selected = theme == choice.mode;
        // The chosen value keeps a filled frame, like a pressed segment.
        ImGui::PushStyleColor(ImGuiCol_Button, selected ? palette.selected.vec4() : ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, (selected ? palette.accent : palette.text).vec4());
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        if (themed_button(choice.label)) theme = choice.mode;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 item = ImGui::GetItemRectSize();
        const bool enabled = last_item_enabled();
        access_node(std::string("theme-") + choice.label, "radio", choice.label, {}, enabled, selected,
                    AccessRect{min.x, min.y, item.x, item.y});
    }
    ImGui::PopID();
    return theme != before;
}

}  // namespace trelvik
