/*
 * Derives the wording, fact rows, credentials and small forms of a server's page from the record
 * and state on each call, keeping nothing in between. Fixed labels are returned as views of
 * literals, while texts composed from a record and the matching credentials are returned as copies
 * of their own. The two forms at the end carry the server's id as a parameter rather than as a
 * field to fill in.
 */
#include "model/server_page_texts.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"

namespace trelvik {

Page highlighted_section(Page page) { return is_live_session_page(page) ? Page::Connections : page; }

std::string_view more_sections_label(Page page) {
    // Mapped before the lookup, so a live session page is searched for and titled as Connections.
    const Page shown = highlighted_section(page);
    if (std::find(kMoreSections.begin(), kMoreSections.end(), shown) != kMoreSections.end()) return page_title(shown);
    return "Weitere Bereiche";
}

// The two flags are never both true: 669 gives {true, false}, 920 gives {false, true}, and widths
// from 670 up to just below 920 give neither.
HeaderLayout header_layout(float width) { return {width < 670.0f, width >= 920.0f}; }

std::string_view ssh_action_label(bool connected_here, std::uint8_t readiness) {
    // An open connection outranks readiness, so even 0 yields the label for opening the session.
    // Otherwise 0 to 2 name the step still to be done, and any higher value means ready to
    // connect.
    if (connected_here) return "SSH-Sitzung öffnen";
    switch (readiness) {
        case 0: return "SSH-Benutzer eintragen";
        case 1: return "SSH-Schlüssel einrichten";
        case 2: return "Hostschlüssel prüfen";
        default: return "SSH verbinden";
    }
}

bool is_archived(const trelvik::Json& server) { return json_flag(server, "archived"); }

std::string_view favorite_label(const trelvik::Json& server) {
    return json_flag(server, "favorite") ? "Aus Favoriten entfernen" : "Zu Favoriten hinzufügen";
}

std::string_view archive_label(const trelvik::Json& server) {
    return is_archived(server) ? "Wiederherstellen" : "Archivieren";
}

std::vector<std::pair<std::string, std::string>> server_fact_rows(const trelvik::Json& server) {
    std::string services;
    bool first = true;
    for (const trelvik::Json& service : json_array(server, "services")) {
        // Skipped before the separator is added, so ["nginx", 5, "redis"] reads "nginx, redis".
        if (!service.is_string()) continue;
        if (!first) services += ", ";
        first = false;
        services += service.get_ref<const std::string&>();
    }
    const std::pair<std::string, std::string> all[] = {
        {"Sammlung", json_string(server, "project")},
        {"Verantwortlich", json_string(server, "owner")},
        {"Rolle", json_string(server, "role")},
        {"Betriebssystem", json_string(server, "os")},
        {"Netzwerk / VPN", json_string(server, "network")},
        {"Dienste", std::move(services)},
    };
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows keep the fixed order above, and a fact without text drops out with its label.
    for (const auto& row : all)
        if (!row.second.empty()) rows.push_back(row);
    return rows;
}

std::string credential_count_text(std::size_t count) {
    if (count == 0) return "Keine gespeicherten Zugänge";
    if (count == 1) return "1 gespeicherter Zugang";
    return std::to_string(count) + " gespeicherte Zugänge";
}

// Matches come in stored order as copies, so the result outlives a change of the state.
std::vector<trelvik::Json> server_credentials(const trelvik::Json& state, const trelvik::Json& server) {
    std::vector<trelvik::Json> out;
    const trelvik::Json& id = json_member_or_null(server, "id");
    // Read in place: a copy of every credential would cost each frame as much as
    // the whole store's credentials.
    const trelvik::Json& credentials = json_member_or_null(state, "credentials");
    if (!credentials.is_array()) return out;
    for (const trelvik::Json& credential : credentials)
        if (json_equal(json_member_or_null(credential, "serverId"), id)) out.push_back(credential);
    return out;
}

std::string vnc_profile_line(const trelvik::Json& server) {
    const trelvik::Json& vnc = json_member_or_null(server, "vnc");
    if (!vnc.is_object())
        return "Für VNC ein Ziel, einen direkten Zugang oder SSH-Gateway und optional ein gespeichertes Passwort "
               "wählen.";
    // The port is written as JSON, so a number appears bare: host "lab" with port 5901 gives "VNC:
    // lab:5901 · Direkt". Any transport other than "ssh" reads as direct.
    return "VNC: " + json_string(vnc, "host") + ":" + json_member_or_null(vnc, "port").dump() + " · " +
           (json_str_or_empty(vnc, "transport") == "ssh" ? "SSH-Tunnel" : "Direkt");
}

// Serves archiving and restoring alike: it does not look at the archived flag and passes on just
// the id.
Form archive_server_form(const trelvik::Json& server) {
    return Form::create("Serverarchiv ändern", "archive-server")
        .with_confirmation("Dokumentation und Zugänge bleiben erhalten. KI-Freigaben werden widerrufen.")
        .with_params({{"id", json_member_or_null(server, "id")}});
}

Form save_template_form(const trelvik::Json& server) {
    return Form::create("Vorlage speichern", "save-template")
        .field_string("name", "Name", json_string(server, "name"), FieldKind::Text)
        .with_params({{"id", json_member_or_null(server, "id")}});
}

}  // namespace trelvik
