// The views of the folders above the shell: the program's entry point (src/main)
// fills the table and hands it to run_app, and the App keeps it for its frames, so
// that the shell and the server pages link none of the folders whose views they
// show. A view that is missing draws a plain stand-in (a page its title).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "model/pages.hpp"

namespace trelvik {

class PageContext;

using View = void (*)(PageContext);

// Pieces the server pages show that other folders draw: the SSH access summary,
// a server's credential rows and one reminder row.
struct ServerPageParts {
    void (*ssh_access_card)(PageContext app, const trelvik::Json& server, bool details) = nullptr;
    void (*credential_preview_rows)(PageContext app, const std::vector<trelvik::Json>& credentials) = nullptr;
    void (*overview_reminder_row)(PageContext app, const trelvik::Json& reminder, const std::string& today) = nullptr;
};

struct ViewTable {
    View sidebar = nullptr;             // the sidebar panel's content
    View server_header = nullptr;       // above every tab of the selected server
    View server_placeholder = nullptr;  // a tab without a selected server
    View settings_heading = nullptr;
    View settings_body = nullptr;  // the sections of the current settings section
    std::array<View, kPageCount> pages{};
    ServerPageParts server_parts;
};

}  // namespace trelvik
