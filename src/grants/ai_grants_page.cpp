/*
 * Draws the list of AI grants and the access log below it, for one server or for all of them. Both
 * entry points end in grants_page, which passes the server on to grant_list and access_log; a null
 * server stands for the global page. Rows come from the PageContext, and clicks go back to it as
 * requests, forms or an export, so nothing is kept here between frames.
 */
#include "grants/ai_grants_page.hpp"

#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"

namespace trelvik {

namespace {

void strong_text(const std::string& text) {
    ImGui::PushFont(font_of(FontFamily::Medium, kBodySize));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
    record_item(text, "text", text);
}

void weak_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().muted.vec4());
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    record_item(text, "text", text);
}

// A button of one record, found in the access tree by "{action}-{record key}".
bool record_button(const char* label, const std::string& action, const std::string& key) {
    const bool clicked = themed_button(label);
    record_item(action + "-" + key, "button", label);
    return clicked;
}

void grant_list(PageContext app, const trelvik::Json& server) {
    for (const GrantRow& row : app.grant_rows(server)) {
        // Each row has the same two button labels, and ImGui derives a widget's id from its label
        // and the id stack, so the row key keeps them apart. The requests carry row.id instead.
        ImGui::PushID(row.key.c_str());
        ImGui::Separator();
        strong_text(row.client);
        text_label(row.detail);
        text_label(row.scopes);
        if (record_button("MCP-Verbindung testen", "test", row.key)) app.request("mcp-test", {{"id", row.id}});
        ImGui::SameLine();
        // Revoking takes effect at once and can simply be granted again.
        if (record_button("Widerrufen", "revoke", row.key)) app.request("revoke", {{"id", row.id}});
        ImGui::PopID();
    }
}

void access_log(PageContext app, const trelvik::Json& server) {
    ImGui::Dummy(ImVec2(0, 15));
    section_heading("Zugriffsprotokoll");
    int index = 0;
    for (const AuditRow& row : app.audit_rows(server)) {
        // Entries are numbered by position, so two with the same time and text still get different
        // ids.
        ImGui::PushID(index++);
        weak_text(row.at);
        ImGui::SameLine();
        text_label(row.text);
        ImGui::PopID();
    }
    if (plain_button("Protokoll exportieren")) app.export_audit_log(server);
}

void grants_page(PageContext app, const trelvik::Json& server) {
    page_heading("KI-Freigaben");
    text_label(
        "Codex und Claude Code greifen über den lokalen MCP-Broker zu. Private Schlüssel werden nicht an den "
        "KI-Client übergeben. Jede Änderung erfordert eine Einzelbestätigung.");
    // The null server decides which grant is offered: the inventory on the global page, the
    // selected server otherwise.
    if (server.is_null()) {
        text_label(
            "Bestandsverwaltung erlaubt Lesen und Importieren aller Servermetadaten und Notizen. Jeder Import "
            "benötigt eine Vorschau und deine Bestätigung. Private Schlüssel und Zugangstresor bleiben "
            "ausgeschlossen.");
        if (plain_button("Bestandsverwaltung per MCP freigeben")) app.open_catalog_grant_form();
    } else if (plain_button("Für KI freigeben")) {
        app.open_server_grant_form();
    }
    grant_list(app, server);
    access_log(app, server);
}

}  // namespace

void ai_grants_server_page(PageContext app) {
    const std::optional<trelvik::Json> server = app.selected_server();
    if (!server) return;  // the dispatcher shows the placeholder then
    grants_page(app, *server);
}

// The nullptr becomes a JSON null, which grants_page tests with is_null.
void all_ai_grants_page(PageContext app) { grants_page(app, nullptr); }

}  // namespace trelvik
