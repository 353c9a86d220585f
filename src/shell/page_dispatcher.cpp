/*
 * Picks what fills the page area in each frame. show_page shows a spinner while a workspace switch
 * runs and otherwise branches on the current page to the settings layout, the server layout or the
 * plain page body. These look up a function in the app's view table and draw a heading where the
 * entry is empty, so an unset entry is not called. The page and the settings section are read from
 * app.nav() and not kept here.
 */
#include "shell/page_dispatcher.hpp"

#include <functional>
#include <string_view>

#include <imgui.h>

#include "app/shell_context.hpp"
#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/spinner.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

namespace {

void title_text(std::string_view title) { ImGui::TextUnformatted(title.data(), title.data() + title.size()); }

// Nothing may be drawn between the text and access_node, because the rectangle recorded is that of
// the last item.
void heading(std::string_view text) {
    ImGui::PushFont(text_style_font(TextStyle::Heading));
    title_text(text);
    ImGui::PopFont();
    access_node("page-title", "heading", std::string(text), {}, true, std::nullopt, item_rect());
}

// A page drawn by its folder's view, or its title until it has one.
void page_body(ShellContext app, Page page) {
    // The enum value is the index, so the table's entries must stand in the order of Page.
    if (const View view = app.view_table().pages[static_cast<std::size_t>(page)]) view(app);
    else heading(page_title(page));
}

void settings_page(ShellContext app) {
    if (const View view = app.view_table().settings_heading) view(app);
    else heading(page_title(Page::Settings));
    ImGui::Dummy(ImVec2(0, 4));
    int current = static_cast<int>(app.nav().settings_section());
    // With less than 450 of free width the sections become a combo, otherwise a row of tabs. Both
    // branches only change the local index.
    if (ImGui::GetContentRegionAvail().x < 450) {
        const std::string shown(section_title(app.nav().settings_section()));
        if (begin_themed_combo("##settings-section", shown.c_str())) {
            for (int i = 0; i < kSettingsSectionCount; ++i) {
                const std::string title(section_title(static_cast<SettingsSection>(i)));
                if (ImGui::Selectable(title.c_str(), i == current)) current = i;
            }
            ImGui::EndCombo();
        }
        access_node("settings-section", "combobox", "Einstellungsbereich, " + shown, {}, true, std::nullopt,
                    item_rect());
    } else {
        for (int i = 0; i < kSettingsSectionCount; ++i) {
            if (i > 0) ImGui::SameLine();
            const std::string title(section_title(static_cast<SettingsSection>(i)));
            if (tab_button(i == current, title.c_str())) current = i;
        }
    }
    // Written back on every frame, changed or not, and before the lookup below, so that the body
    // and the fallback heading read the section just picked.
    app.nav().open_settings(static_cast<SettingsSection>(current));  // shown in this very frame
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushItemWidth(std::min(ImGui::GetContentRegionAvail().x, 1040.0f));
    if (const View body = app.view_table().settings_body) body(app);
    else heading(section_title(app.nav().settings_section()));
    ImGui::PopItemWidth();
}

void server_tab(ShellContext app) {
    const std::optional<trelvik::Json> server = app.selected_server();
    if (!server) {
        if (const View view = app.view_table().server_placeholder) view(app);
        else heading("Kein Server ausgewählt");
        // Without a selected server the tab's own view is not reached.
        return;
    }
    if (!app.is_live_session_server()) {
        if (const View view = app.view_table().server_header) view(app);
        else heading(json_string(*server, "name"));
        ImGui::Separator();
    }
    page_body(app, app.nav().page());
}

}  // namespace

void show_page(ShellContext app) {
    ImGui::Dummy(ImVec2(0, 4));
    if (app.workspace_switching()) {
        spinner();
        heading("Arbeitsbereich wird geöffnet …");
        // The page's view is not run while the workspace is being switched.
        return;
    }
    if (app.nav().page() == Page::Settings) settings_page(app);
    else if (is_server_tab(app.nav().page())) server_tab(app);
    else page_body(app, app.nav().page());
}

void sidebar_panel_view(ShellContext app) {
    if (const View view = app.view_table().sidebar) view(app);
}

}  // namespace trelvik
