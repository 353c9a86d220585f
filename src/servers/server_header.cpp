/*
 * Draws the header above a server's sections: identity card, action buttons and section switcher.
 * server_header takes its own value of the selected server, picks a layout from the available
 * width and hands both down to the helpers. The narrow flag moves controls instead of dropping
 * them: editing goes into the "Mehr" menu, and the section tabs become a combo at the end of the
 * action row. Clicks act at once through the page context or navigation, in the middle of drawing.
 * Rows wrap through WrapRow, which needs each width before its item is drawn.
 */
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/icons.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "model/server_form.hpp"
#include "model/server_page_texts.hpp"
#include "platform/access_tree.hpp"
#include "servers/page_parts.hpp"
#include "servers/server_pages.hpp"

namespace trelvik {

namespace {

// The info line under the server's name: protocol, address, environment, archived.
void server_info_labels(const trelvik::Json& server, Rgb colour) {
    // Each text is measured in the current font just before it is drawn, so a font change between
    // row.item and the label would spoil the wrapping.
    WrapRow row;
    const std::string protocol = json_string(server, "protocol");
    if (!protocol.empty()) {
        row.item(ImGui::CalcTextSize(protocol.c_str()).x);
        coloured_label(protocol, colour, false);
    }
    const std::string address = server_address_text(server);
    row.item(ImGui::CalcTextSize(address.c_str()).x);
    ImGui::TextUnformatted(address.c_str());
    // An empty address still takes its place in the row, but gets no tooltip.
    if (ImGui::IsItemHovered() && !address.empty()) ImGui::SetTooltip("%s", address.c_str());
    access_node("server-address", "text", address, {}, true, std::nullopt, item_rect());
    const std::string environment = json_string(server, "environment");
    if (!environment.empty()) {
        row.item(ImGui::CalcTextSize(environment.c_str()).x);
        ImGui::TextUnformatted(environment.c_str());
        // On screen the value stands alone; the access tree adds what it means, so "Test" is
        // recorded as "Umgebung Test".
        access_node("server-environment", "text", "Umgebung " + environment, {}, true, std::nullopt, item_rect());
    }
    if (is_archived(server)) {
        row.item(ImGui::CalcTextSize("Archiviert").x);
        muted_label("Archiviert", false);
    }
}

void identity_card(const trelvik::Json& server, float width) {
    // Taken before the title block draws, so that the callback can tell how much of the width is
    // already used.
    const float start_x = ImGui::GetCursorScreenPos().x;
    server_title_block(server, [&](const trelvik::Json& record) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        // What is left for text once the title block has moved the cursor: with start 100, width
        // 400 and the cursor at 160, room is 340. The lower limit of 1 keeps it positive on very
        // small widths.
        const float room = std::max(start_x + width - ImGui::GetCursorScreenPos().x, 1.0f);
        const std::string name = json_string(record, "name");
        ImFont* heading = text_style_font(TextStyle::Heading);
        // The heading font goes on before measuring, because GetFontSize returns the size of the
        // font in force and the cut must fit the heading.
        ImGui::PushFont(heading);
        const std::string shown = fit_text_with_ellipsis(heading, ImGui::GetFontSize(), name, room);
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopFont();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
        // The access tree gets the full name, even where the visible one is cut.
        access_node("server-title", "heading", name, {}, true, std::nullopt, item_rect());
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + room);
        ImGui::BeginGroup();
        server_info_labels(record, current_palette().accent);
        ImGui::EndGroup();
        ImGui::PopTextWrapPos();
        ImGui::PopStyleVar();
    });
}

void edit_server(PageContext app, const trelvik::Json& server) {
    app.dialogs().open_form(server_form(server, app.state()));
}

// The menu button "Mehr" with its drop-down mark; true while its menu is open.
bool more_button(const char* popup) {
    const char* label = "Mehr";
    // ImGui does not display what follows "##"; it only feeds the widget's id. The access node
    // therefore uses the plain label.
    const bool clicked = menu_button("Mehr##more");
    access_node("server-more", "button", label, {}, true, std::nullopt, item_rect());
    // When this returns true, the caller has to end the popup with ImGui::EndPopup, as
    // server_actions does.
    return begin_anchored_menu(popup, clicked);
}

// "Bearbeiten" appears here only when narrow, as the wider layouts have it as a button. Entries
// that change data are disabled without write access, while copying the address and exporting stay
// available.
void server_context_menu(PageContext app, const trelvik::Json& server, bool narrow) {
    const bool writable = app.can_write();
    if (narrow && menu_entry("Bearbeiten", writable)) edit_server(app, server);
    if (menu_entry(std::string(favorite_label(server)).c_str(), writable))
        app.request("favorite", {{"id", json_member_or_null(server, "id")}});
    if (menu_entry("Adresse kopieren")) app.copy_to_clipboard(server_address_text(server), false);
    if (menu_entry("Server verschlüsselt exportieren")) export_server(app, server);
    if (menu_entry(std::string(archive_label(server)).c_str(), writable))
        app.dialogs().open_form(archive_server_form(server));
    if (menu_entry("Als Vorlage speichern", writable)) app.dialogs().open_form(save_template_form(server));
}

void section_switcher(Navigation& nav, bool narrow) {
    // The marked section comes from highlighted_section, while the combo's text is the title of
    // the page itself, so the two may differ.
    const Page shown = highlighted_section(nav.page());
    if (narrow) {
        const std::string current(page_title(nav.page()));
        constexpr float kComboWidth = 115;
        // The narrow combo shows a cut title with "…", and its list shows all nine
        // sections without scrolling.
        const float text_room = kComboWidth - 2 * ImGui::GetStyle().FramePadding.x - ImGui::GetFrameHeight();
        // The text gets the combo's width less both paddings and the square arrow button. With a
        // padding of 8 and a frame height of 26 that is 115 - 16 - 26 = 73 points.
        const std::string preview = fit_text_with_ellipsis(ImGui::GetFont(), ImGui::GetFontSize(), current, text_room);
        ImGui::SetNextItemWidth(kComboWidth);
        if (begin_themed_combo("##server-section", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
            // Copying both groups into vectors gives the loop one element type, and the list shows
            // the primary sections before the others.
            for (const auto& group : {std::vector<Page>(kPrimarySections.begin(), kPrimarySections.end()),
                                      std::vector<Page>(kMoreSections.begin(), kMoreSections.end())}) {
                for (const Page section : group) {
                    const std::string title(page_title(section));
                    if (ImGui::Selectable(title.c_str(), section == shown)) nav.open(section);
                    access_node("server-section/" + title, "menuitem", title, {}, true, section == shown, item_rect());
                }
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Serverbereich wechseln");
        // The value is the uncut title, so the shortened preview does not reach the access tree.
        access_node("server-section", "combobox", "Serverbereich, " + current, current, true, std::nullopt,
                    item_rect());
        return;
    }
    WrapRow row;
    for (const Page section : kPrimarySections) {
        const std::string title(page_title(section));
        row.item(WrapRow::button_width(title.c_str()));
        if (tab_button(section == shown, title.c_str())) nav.open(section);
    }
    const std::string more(more_sections_label(nav.page()));
    // The label doubles as state: any text but this one marks the tab as active. The literal must
    // therefore stay equal to what more_sections_label returns when no section from the menu is
    // shown.
    const bool more_shown = more != "Weitere Bereiche";
    row.item(WrapRow::button_width(more.c_str()) + 14);
    const bool more_clicked = tab_button(more_shown, (more + "##more-sections").c_str(), false, 0, more.c_str());
    if (begin_anchored_menu("more-sections", more_clicked)) {
        for (const Page section : kMoreSections) {
            const std::string title(page_title(section));
            if (menu_entry(title.c_str(), true, section == shown)) nav.open(section);
        }
        ImGui::EndPopup();
    }
}

void server_actions(PageContext app, const trelvik::Json& server, bool narrow) {
    const std::string id = json_string(server, "id");
    const bool archived = is_archived(server);
    // Spacing of 4 here matches the 4 given to WrapRow, so items and wrapping agree. Both style
    // variables are popped together at the end.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9, ImGui::GetStyle().FramePadding.y));
    WrapRow row(4);
    if (json_str_or_empty(server, "protocol") == "SSH" && !archived) {
        // A connected session may belong to another server, so the ids are compared too.
        const bool here = app.sessions().ssh.connected && app.sessions().ssh.server_id == id;
        const std::string label(ssh_action_label(here, ssh_readiness(app.state(), server)));
        row.item(WrapRow::button_width(label.c_str()));
        // A pending "ssh-open" request disables the button, except on the server whose session is
        // already connected.
        if (enabled_primary_button(here || !app.waiting_for("ssh-open"), label.c_str())) app.open_ssh_session(server);
    }
    if (!archived) {
        row.item(WrapRow::button_width("VNC öffnen"));
        // An SSH server already has its primary button above, so VNC is frameless there and
        // primary for other protocols.
        const bool clicked = json_str_or_empty(server, "protocol") == "SSH" ? frameless_button("VNC öffnen")
                                                                            : primary_button("VNC öffnen");
        if (clicked) app.open_vnc_page(server);
    }
    // Not tied to the archived check: a running VNC session is shown for an archived server as
    // well.
    if (app.sessions().vnc.connected && app.sessions().vnc.server_id == id) {
        row.item(ImGui::CalcTextSize("VNC verbunden").x);
        // Lowers the text to the baseline of the framed buttons in the same row.
        ImGui::AlignTextToFramePadding();
        ImGui::PushFont(text_style_font(TextStyle::Small));
        muted_label("VNC verbunden", false);
        ImGui::PopFont();
    }
    if (!narrow) {
        row.item(WrapRow::button_width("Bearbeiten"));
        if (frameless_button("Bearbeiten", app.can_write())) edit_server(app, server);
    }
    row.item(WrapRow::button_width("Mehr") + 14);
    if (more_button("server-more-menu")) {
        server_context_menu(app, server, narrow);
        ImGui::EndPopup();
    }
    if (narrow) {
        // Must equal kComboWidth in section_switcher, or the combo wraps too early or too late.
        row.item(115);
        section_switcher(app.nav(), true);
    }
    ImGui::PopStyleVar(2);
}

}  // namespace

// Passes on the server's id and the private flag, not the record itself.
void export_server(PageContext app, const trelvik::Json& server) {
    app.file_passphrase_form("Server verschlüsselt exportieren", "export-server", true, "qvserver",
                             {{"id", json_member_or_null(server, "id")}, {"private", true}});
}

void server_header(PageContext app) {
    const std::optional<trelvik::Json> selected = app.selected_server();
    // Without a selected server nothing is drawn, and no style or id has been pushed yet that
    // would need popping.
    if (!selected) return;
    const trelvik::Json& server = *selected;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const HeaderLayout layout = header_layout(width);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
    ImGui::PushID("server-header");
    if (layout.side_by_side) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        // The right side takes 460 points: a gap of 8 and 452 for the actions. At a width of 1000
        // the card gets 540 and the actions start 548 points in.
        identity_card(server, width - 460);
        ImGui::EndGroup();
        // Read before the second group begins, since GetItemRectMax describes the last item, and a
        // closed group counts as one.
        const float bottom = ImGui::GetItemRectMax().y;
        ImGui::SetCursorScreenPos(ImVec2(start.x + width - 460 + 8, start.y));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 452);
        server_actions(app, server, false);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // Continues 8 points below the taller of the two groups; starting from the actions alone
        // could overlap a taller card.
        ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom, ImGui::GetItemRectMax().y) + 8));
    } else {
        identity_card(server, width);
        server_actions(app, server, layout.narrow);
    }
    // In the narrow layout server_actions has already drawn the switcher as a combo.
    if (!layout.narrow) section_switcher(app.nav(), false);
    ImGui::PopID();
    ImGui::PopStyleVar();
}

}  // namespace trelvik
