/*
 * Derives the texts and flags of the bars from the App and its state tree, without changing
 * either. The state is read leniently: a missing or wrongly typed member counts as false, empty or
 * zero, so a half-filled state still gives something to draw. The session chips and the back tab
 * combine the open sessions with the navigation, while the store labels and the notice depend on
 * the "shared" and "connection" members of "context".
 */
#include "app/status_bar_model.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "lib/wire/methods.hpp"
#include "model/json_helpers.hpp"
#include "model/connection_state_label.hpp"

namespace trelvik {

namespace {

bool is_true(const trelvik::Json& value) { return value.is_boolean() && value.get<bool>(); }

// Counts arrays alone: a missing member, null or an object gives 0.
std::size_t array_size(const trelvik::Json& record, std::string_view name) {
    const trelvik::Json& value = json_member_or_null(record, name);
    return value.is_array() ? value.size() : 0;
}

// The record of `id` in the store's server list, or null.
const trelvik::Json* find_server(const trelvik::Json& state, const std::string& id) {
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return nullptr;
    for (const trelvik::Json& server : servers) {
        const trelvik::Json& server_id = json_member_or_null(server, "id");
        // The type is checked first because get_ref throws on a value that isn't a string.
        if (server_id.is_string() && server_id.get_ref<const std::string&>() == id) return &server;
    }
    return nullptr;
}

// Builds the chip from the page, the kind and the server's name: "SSH" and a server named "web1"
// give the id "SSH-session" and the label "SSH · web1". If the server is gone or has no text as
// its name, the label stays "SSH" and the chip stays disabled.
SessionChip make_chip(const App& app, Page page, std::string_view kind, const std::string& server_id) {
    SessionChip chip;
    chip.page = page;
    chip.id = std::string(kind) + "-session";
    chip.label = std::string(kind);
    if (const trelvik::Json* server = find_server(app.state(), server_id)) {
        const trelvik::Json& name = json_member_or_null(*server, "name");
        if (name.is_string()) {
            chip.label += " · " + name.get<std::string>();
            chip.enabled = true;
        }
    }
    // Page and server must both match, so the same console page opened for another server doesn't
    // mark this chip.
    chip.selected = app.nav.page() == page && app.nav.selected_server_id() == server_id;
    return chip;
}

}  // namespace

std::string_view role_label(const trelvik::Json& role) {
    if (role.is_string()) {
        const std::string& text = role.get_ref<const std::string&>();
        if (text == "reader") return "Lesen";
        if (text == "editor") return "Bearbeiten";
    }
    return "Administration";
}

std::vector<std::string> store_labels(const trelvik::Json& state) {
    const trelvik::Json& context = json_member_or_null(state, "context");
    if (!is_true(json_member_or_null(context, "shared"))) return {"Lokaler verschlüsselter Bestand"};
    const std::string_view connection = json_str_or_empty(context, "connection");
    std::vector<std::string> labels = {"Gemeinsamer verschlüsselter Bestand",
                                       std::string(connection_state_label(connection))};
    // A revoked membership has no role to show, so it gives two labels where another shared store
    // gives three.
    if (connection != "revoked") labels.emplace_back(role_label(json_member_or_null(context, "role")));
    return labels;
}

bool work_under_way(const App& app) {
    return std::any_of(app.conn.in_flight.begin(), app.conn.in_flight.end(), [](const std::string& method) {
        const wire::MethodInfo* info = wire::find_method(method);
        // A method missing from the table counts as the user's work; only one marked as background
        // is left out.
        return info == nullptr || !info->background;
    });
}

std::string counts_text(const trelvik::Json& state) {
    return std::to_string(array_size(state, "servers")) + " Server · " + std::to_string(array_size(state, "keys")) +
           " Schlüssel";
}

bool backup_problem(const trelvik::Json& status) { return !json_str_or_empty(status, "backupError").empty(); }

std::string_view navigation_label(Page page) {
    return page == Page::Overview ? std::string_view("Eintragsdetails") : page_title(page);
}

BackTab back_tab(const App& app, bool live) {
    BackTab tab;
    if (live) {
        // Without a previous server there is no page to name, so the general label stands in.
        tab.label =
            app.nav.previous_server() ? std::string(navigation_label(app.nav.previous_page())) : "Eintragsdetails";
        tab.navigates = true;
    } else {
        tab.label = std::string(navigation_label(app.nav.page()));
        tab.selected = true;
    }
    return tab;
}

std::vector<SessionChip> session_chips(const App& app) {
    std::vector<SessionChip> chips;
    // An SSH session that has ended keeps its chip, marked "(beendet)", for as long as its session
    // id is set. The VNC chip below goes with its connection.
    if (app.sessions.ssh.connected || !app.sessions.ssh.session_id.empty()) {
        SessionChip chip = make_chip(app, Page::SshConsole, "SSH", app.sessions.ssh.server_id);
        if (!app.sessions.ssh.connected) chip.label += " (beendet)";
        chips.push_back(std::move(chip));
    }
    if (app.sessions.vnc.connected) chips.push_back(make_chip(app, Page::VncViewer, "VNC", app.sessions.vnc.server_id));
    return chips;
}

float chip_width(float available, float spacing, std::size_t chips) {
    if (chips == 0) return 0;
    // The spacing is taken off once, then the rest is shared. With 400 available, spacing 10 and 3
    // chips, each gets 390 / 3 = 130. With 200, spacing 8 and 3 chips, the share of 64 is raised
    // to 72, so the chips need 216 and run wider than the row.
    return std::clamp((available - spacing) / static_cast<float>(chips), 72.0f, 240.0f);
}

StoreStateNotice store_state_notice(const trelvik::Json& state) {
    StoreStateNotice notice;
    const trelvik::Json& context = json_member_or_null(state, "context");
    if (!is_true(json_member_or_null(context, "shared"))) return notice;
    const std::string_view pending = json_str_or_empty(context, "pending");
    const std::string_view connection = json_str_or_empty(context, "connection");
    // A shared store stays without a notice only when it is online and has nothing pending. A
    // missing "connection" reads as empty text, which isn't "online", so the notice shows.
    if (connection == "online" && pending.empty()) return notice;
    notice.shown = true;
    notice.revoked = connection == "revoked";
    // A pending operation takes the texts over from the connection, but revoked was set before: a
    // revoked store with one pending shows "Unbestätigter Vorgang" and still carries the revoked
    // flag.
    if (!pending.empty()) {
        notice.chip = "Unbestätigter Vorgang";
        notice.detail = "Dein Entwurf bleibt verschlüsselt gespeichert.";
    } else {
        notice.chip = std::string(connection_state_label(connection));
        notice.detail = notice.revoked ? "Mitgliedschaft prüfen lassen oder zum lokalen Bestand wechseln."
                                       : "Gemeinsame Daten sind derzeit schreibgeschützt.";
    }
    return notice;
}

}  // namespace trelvik
