// The server pages: the start page, a collection's table, the selected server's
// header with its actions and sections, its overview, connections and history
// tabs, and the placeholder shown without a server. src/main installs them into
// the shell.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelvik {

struct App;

void home_page(App& app);
void collection_page(App& app);
void server_header(App& app);
void server_placeholder(App& app);
void overview_page(App& app);
void connections_page(App& app);
void history_page(App& app);

// Pieces the server pages show that other parts of the program draw: the SSH
// access summary, a server's credential rows and one reminder row. The
// program hands them in; without one the page draws a plain stand-in.
struct ServerPageParts {
    void (*ssh_access_card)(App& app, const nlohmann::json& server, bool details) = nullptr;
    void (*credential_preview_rows)(App& app, const std::vector<nlohmann::json>& credentials) = nullptr;
    void (*overview_reminder_row)(App& app, const nlohmann::json& reminder, const std::string& today) = nullptr;
};
void install_server_page_parts(const ServerPageParts& parts);
const ServerPageParts& server_page_parts();

// Shows the sidebar's whole server list, or its archive, with no filter set and
// the keyboard in its search field.
void open_server_list(App& app, bool archive);

// Opens the encrypted export of one server: a save dialog, then the passphrase form.
void export_server(App& app, const nlohmann::json& server);

}  // namespace trelvik
