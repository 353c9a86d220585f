// Darstellung: the display preferences of this device and the keyboard table.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/settings_view.hpp"
#include "platform/access_tree.hpp"
#include "settings/settings_page.hpp"
#include "settings/settings_widgets.hpp"
#include "shell/theme_picker.hpp"

namespace trelvik {

using namespace settings_ui;

namespace {

// One selectable value of a row of choices, drawn like the colour scheme's: the
// chosen one keeps a filled frame. Clicking the chosen value changes nothing.
bool choice_button(const char* id, const char* label, bool selected) {
    const ThemePalette& palette = current_palette();
    ImGui::PushID(id);
    // An unselected choice gets a fully transparent fill, so just its label shows until the button
    // is hovered or pressed.
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? palette.selected.vec4() : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, (selected ? palette.accent : palette.text).vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const bool clicked = themed_button(label);
    ImGui::PopStyleVar();
    // Two colours were pushed, so two are popped; a further push above needs this count raised.
    ImGui::PopStyleColor(2);
    ImGui::PopID();
    // The node takes its state and rectangle from the last drawn item, so no other widget may come
    // between the button and this call.
    access_node(id, "radio", label, {}, item_enabled(), selected, item_rect());
    return clicked && !selected;
}

// Pairs a stored density with its visible label, which also forms part of the button's id.
struct DensityChoice {
    Density density;
    const char* label;
};
constexpr DensityChoice kDensities[] = {{Density::Comfortable, "Komfortabel"}, {Density::Compact, "Kompakt"}};

void density_choices(Density& density) {
    for (std::size_t i = 0; i < std::size(kDensities); ++i) {
        const DensityChoice& choice = kDensities[i];
        // The first choice starts the row; each later one joins it if its button still fits.
        if (i > 0) same_row_if_fits(button_width(choice.label));
        const std::string id = std::string("density-") + choice.label;
        // Writes straight into the caller's value. Since choice_button reports nothing for the
        // chosen entry, clicking it again leaves the density untouched.
        if (choice_button(id.c_str(), choice.label, density == choice.density)) density = choice.density;
    }
}

}  // namespace

void appearance_section(PageContext app) {
    section_heading("Anzeige und Bedienung");
    weak_label("Die Auswahl gilt für dieses Gerät.");
    vertical_gap(8);
    strong_label("Farbschema");
    // The controls below edit this copy, not the live preferences. The comparison at the end
    // passes it on when something differs, so idle frames trigger no change, and a new control has
    // to write into the same copy.
    Preferences chosen = app.look().preferences();
    theme_picker(chosen.theme);
    vertical_gap(6);
    strong_label("Abstände");
    density_choices(chosen.density);
    vertical_gap(6);
    labelled_checkbox("Bewegung reduzieren", chosen.reduce_motion);
    if (chosen != app.look().preferences()) app.change_appearance(chosen);
}

void shortcuts_section(PageContext) {
    section_heading("Tastatur");
    const float width = column_right() - ImGui::GetCursorScreenPos().x;
    const bool two_columns = shortcut_columns(width) == 2;
    const std::vector<ShortcutRow> rows = shortcut_rows();
    const bool dark = current_appearance().dark;
    const ImU32 key_colour = dark ? IM_COL32(0xAA, 0xBA, 0xCA, 0xFF) : IM_COL32(0x4D, 0x61, 0x74, 0xFF);
    // The widest function name is measured before any row is drawn, because all key texts start at
    // one shared position.
    float function_width = 0;
    for (const ShortcutRow& row : rows)
        function_width = std::max(function_width, ImGui::CalcTextSize(row.function.c_str()).x);
    ImGui::PushID("settings-shortcuts");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 7));
    const float left = ImGui::GetCursorScreenPos().x;
    for (const ShortcutRow& row : rows) {
        ImGui::TextUnformatted(row.function.c_str());
        access_node("shortcut-" + row.function, "text", row.function, {}, true, std::nullopt, item_rect());
        if (two_columns) {
            ImGui::SameLine();
            // SameLine keeps the key text on the row, then x is set by hand: with left at 20 and a
            // widest name of 180, every key starts at 212. In one-column mode this is skipped and
            // the keys fall on the line below.
            ImGui::SetCursorScreenPos(ImVec2(left + function_width + 12, ImGui::GetCursorScreenPos().y));
        }
        ImGui::PushFont(text_style_font(TextStyle::Monospace));
        ImGui::PushStyleColor(ImGuiCol_Text, key_colour);
        ImGui::TextUnformatted(row.keys.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        // Has to follow the key text directly, as item_rect describes the item drawn last. The
        // function name makes the id, so two rows with the same name would share one.
        access_node("shortcut-keys-" + row.function, "text", row.keys, {}, true, std::nullopt, item_rect());
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    vertical_gap(6);
    weak_label("In der Befehlsübersicht mit den Pfeiltasten auswählen, mit Eingabe öffnen und mit Escape schließen.");
}

}  // namespace trelvik
