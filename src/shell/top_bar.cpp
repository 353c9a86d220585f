// The unlocked window's top bar: the sidebar toggle, the wordmark, the store
// picker and, from the right edge, "Sperren", "Importieren" and "Befehle".
#include "shell/top_bar.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/shell_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/branding.hpp"
#include "look/icons.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/top_bar_menus.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

// Height of the bar's buttons, and the height that top_bar pads the other frames to.
constexpr float kControlHeight = 30;

// Describes the last item drawn, so it must follow its widget directly, before any other item
// changes the rectangle or the enabled state.
void record(std::string id, const char* role, std::string label) {
    access_node(std::move(id), role, std::move(label), {}, item_enabled(), std::nullopt, item_rect());
}

// A button whose frame shows only while hovered or pressed.
bool quiet_button(const char* label, ImVec2 size = ImVec2(0, 0)) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    const bool clicked = themed_button(label, size);
    ImGui::PopStyleColor();
    return clicked;
}

void sidebar_toggle(PageViews& views) {
    // Taken before the button, which moves the cursor on; the icon is painted over the button from
    // this point.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (quiet_button("##sidebar-toggle", ImVec2(30, 30))) views.sidebar_shown = !views.sidebar_shown;
    record("sidebar-toggle", "button", "Serverliste ein- oder ausblenden");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Serverliste ein- oder ausblenden");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Centres an icon of 17 by 14 in the square of 30, which puts it 6.5 from the left and 8 from
    // the top.
    const ImVec2 min(at.x + (30 - 17) / 2.0f, at.y + (30 - 14) / 2.0f);
    painter->AddRect(min, ImVec2(min.x + 17, min.y + 14), colour, 2, 0, 1.5f);
    painter->AddLine(ImVec2(min.x + 6, min.y), ImVec2(min.x + 6, min.y + 14), colour, 1.5f);
}

// Only reports through `selected` and `manage`; top_bar_contents acts on them after the combo is
// closed off.
void workspace_picker_items(std::string& selected, const trelvik::Json& context, bool& manage) {
    for (const WorkspaceChoice& choice : workspace_picker_choices(context)) {
        // Scoped by the workspace's id, so that two workspaces with the same label do not share an
        // ImGui ID.
        ImGui::PushID(choice.id.c_str());
        if (ImGui::Selectable(choice.label.c_str(), choice.id == selected)) selected = choice.id;
        record("workspace-" + choice.id, "option", choice.label);
        ImGui::PopID();
    }
    ImGui::Separator();
    if (themed_button("Arbeitsbereiche verwalten")) {
        manage = true;
        // A plain button leaves the popup open, unlike a Selectable, so it is closed by hand.
        ImGui::CloseCurrentPopup();
    }
    record("manage-workspaces", "button", "Arbeitsbereiche verwalten");
}

void workspace_picker(bool enabled, bool switching, const trelvik::Json& context, std::string& selected, bool& manage) {
    ImGui::BeginDisabled(!enabled);
    const std::string label = workspace_picker_label(context, switching);
    ImGui::SetNextItemWidth(workspace_picker_width(ImGui::GetContentRegionAvail().x));
    // Holds for the popup list, which stays at least 360 wide even when the picker itself is
    // narrower.
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(FLT_MAX, FLT_MAX));
    const bool open = begin_themed_combo("##workspace-picker", label.c_str());
    record("workspace-picker", "combobox", "Arbeitsbereich, " + label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label.c_str());
    if (open) {
        workspace_picker_items(selected, context, manage);
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// Runs only while the menu is open, so its access nodes exist only then. The entries start an
// import by opening a form or a file choice; none imports anything directly.
void import_menu(PageContext app) {
    if (ImGui::MenuItem("Server- oder Schlüsselpaket"))
        app.file_passphrase_form("Paket importieren", "preview-import", false, "qvserver", trelvik::Json::object());
    record("import-package", "menuitem", "Server- oder Schlüsselpaket");
    // The one entry that is disabled when the app cannot write.
    if (ImGui::MenuItem("SSH-Schlüssel", nullptr, false, app.can_write())) app.pick_ssh_key_file(nullptr);
    record("import-key", "menuitem", "SSH-Schlüssel");
    if (ImGui::MenuItem("SSH-Konfiguration")) {
        Form form = Form::create("SSH-Konfiguration importieren", "import-ssh");
        form.field("text", "Inhalt aus ~/.ssh/config", "", FieldKind::Multiline);
        app.dialogs().open_form(std::move(form));
    }
    record("import-ssh-config", "menuitem", "SSH-Konfiguration");
    if (ImGui::MenuItem("Komplettsicherung wiederherstellen"))
        app.file_passphrase_form("Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
    record("import-backup", "menuitem", "Komplettsicherung wiederherstellen");
}

float text_button_width(const char* label) { return themed_button_width(label); }

// Places the controls from right to left: `x` is the left edge of the last one, and each step
// subtracts the gap and the new width before drawing. With `right` at 1260 and a lock button 80
// wide, the button starts at 1180, and with a spacing of 8 the separator stands at 1171.
void top_bar_actions(ShellContext app, float right, const ImGuiStyle& page_style) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Kept because each item drawn moves the cursor to a new row.
    const float y = ImGui::GetCursorPosY();
    float x = right;

    const char* lock = "Sperren";
    x -= text_button_width(lock);
    ImGui::SetCursorPos(ImVec2(x, y));
    if (quiet_button(lock, ImVec2(0, kControlHeight))) {
        app.lock();
        return;  // the frame ends after the top bar
    }
    record("lock", "button", "App sperren");

    x -= style.ItemSpacing.x + 1;
    ImGui::SetCursorPos(ImVec2(x, y + 4));
    vertical_separator();

    const char* import = "Importieren";
    // The extra 14 makes room for the chevron, which is painted over the button and is not part of
    // its label.
    const float import_width = text_button_width(import) + 14;
    x -= style.ItemSpacing.x + import_width;
    ImGui::SetCursorPos(ImVec2(x, y));
    const ImVec2 import_at = ImGui::GetCursorScreenPos();
    const bool import_clicked = quiet_button("Importieren   ##import", ImVec2(import_width, kControlHeight));
    record("import", "button", import);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // The chevron is 10 wide and 8 high, with 11 above and below it in the height of 30.
    paint_chevron_down(ImGui::GetWindowDrawList(), ImVec2(import_at.x + import_width - 16, import_at.y + 11),
                       ImVec2(import_at.x + import_width - 6, import_at.y + 19), colour);
    {
        // The bar is dark in both themes; its menu is not part of it and follows the theme.
        const ImGuiStyle bar_style = ImGui::GetStyle();
        // `style` refers to this same global object, so while the menu is drawn it holds the
        // page's values. The bar's style must be back before the next control is measured.
        ImGui::GetStyle() = page_style;
        // Called in each frame, not just on a click, so that an open menu goes on being drawn.
        // EndPopup belongs only to a successful begin.
        if (begin_anchored_menu("import-menu", import_clicked)) {
            import_menu(app);
            ImGui::EndPopup();
        }
        ImGui::GetStyle() = bar_style;
    }

    const char* commands = "Befehle";
    // Room for the label, an icon of 14 and the gap between them.
    const float commands_width = text_button_width(commands) + 14 + style.ItemInnerSpacing.x;
    x -= style.ItemSpacing.x + commands_width;
    ImGui::SetCursorPos(ImVec2(x, y));
    const ImVec2 commands_at = ImGui::GetCursorScreenPos();
    // The button has no visible label of its own; icon and text are painted over it afterwards,
    // from the position saved above.
    if (quiet_button("##commands", ImVec2(commands_width, kControlHeight))) app.open_command_palette();
    record("commands", "button", commands);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Server, Bereiche und Aktionen suchen (Strg/Cmd + Umschalt + P)");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float pad = style.FramePadding.x;
    paint_search_icon(painter, ImVec2(commands_at.x + pad, commands_at.y + 8),
                      ImVec2(commands_at.x + pad + 14, commands_at.y + 22), colour);
    // Painted beside the icon, in the button font like the other buttons.
    ImFont* font = text_style_font(TextStyle::Button);
    // Centred by the font's size: with a size of 16 the text starts (30 - 16) / 2 = 7 below the
    // button's top.
    painter->AddText(font, font->FontSize,
                     ImVec2(commands_at.x + pad + 14 + style.ItemInnerSpacing.x,
                            commands_at.y + (kControlHeight - font->FontSize) / 2),
                     colour, commands);
}

// Draws the bar from left to right and acts on the picker's result once its widgets are finished.
// The style passed in is the page's, needed only for the import menu.
void top_bar_contents(ShellContext app, const ImGuiStyle& page_style) {
    sidebar_toggle(app.views());
    ImGui::SameLine();
    if (brand_wordmark(app.look().brand().product_icon)) {
        app.nav().go_home();
    }
    ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + 4);

    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    const std::string current = current_workspace_id(context);
    // The picker edits this copy, and comparing it with `current` shows whether another workspace
    // was chosen. Picking the current one again does nothing.
    std::string selected = current;
    bool manage = false;
    // Relative to the window, as the SetCursorPos calls in top_bar_actions expect.
    const float row_right = ImGui::GetWindowContentRegionMax().x;
    workspace_picker(!app.workspace_switching(), app.workspace_switching(), context, selected, manage);
    // Managing goes first: if both were set in one frame, the switch would be dropped.
    if (manage) {
        app.team().show_members_tab(json_flag(context, "shared"));
        app.nav().open(Page::Workspaces);
    } else if (selected != current) {
        app.select_workspace(selected, false);
    }
    ImGui::SameLine();
    top_bar_actions(app, row_right, page_style);
}

}  // namespace

// Changes the global ImGui style in place for the length of the bar and then puts the saved copy
// back, so the page drawn afterwards keeps its theme. Locking returns early from top_bar_actions
// but still passes through this restore.
void top_bar(ShellContext app) {
    // The bar looks dark in both themes.
    ImGuiStyle saved = ImGui::GetStyle();
    ImGuiStyle& style = ImGui::GetStyle();
    themed_visuals(true, style);
    const ImVec4 fill = Rgb{0x2C, 0x42, 0x57}.vec4();
    style.Colors[ImGuiCol_FrameBg] = fill;
    style.Colors[ImGuiCol_Button] = fill;
    style.FrameBorderSize = 0;
    // Pads frames to the control height: a font of 16 gets 7 above and below, 30 in all. A font
    // taller than that gets no padding instead of a negative one.
    style.FramePadding.y = std::max(0.0f, (kControlHeight - ImGui::GetFontSize()) / 2);
    top_bar_contents(app, saved);
    ImGui::GetStyle() = saved;
}

}  // namespace trelvik
