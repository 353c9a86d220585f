// View state that the App keeps for pages and panels: what a state reset
// empties and a server selection clears. The pages that draw with it fill in
// their own members as they are built.
#pragma once

#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "model/command_palette.hpp"
#include "model/reminders.hpp"
#include "model/sidebar_state.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

struct CollectionView {
    std::string collection;
    std::string search;
    bool only_open_sessions = false;
    bool descending = false;
    CollectionSort sort = CollectionSort::Name;
};

// What the documentation and Git tabs show of the one server they follow: their
// searches, the expanded note and the two note filters (model/notes.cpp).
struct DocumentationView {
    std::string server_id;
    std::string note_search;
    std::string repository_search;
    std::optional<std::string> expanded_note;
    bool show_archive = false;
    bool with_attachments = false;

    // Starts afresh when `server` is another server than the one followed.
    void sync_server(const trelvik::Json& server);
    // Prepares the documentation tab for `server`: with a note, that note
    // expanded and the archive hidden; without one, the archive shown.
    void open_note(const trelvik::Json& server, const trelvik::Json* note);
};

// The search and status filter of the page of all reminders.
struct MaintenanceFilter {
    std::string query;
    ReminderStatusFilter status = ReminderStatusFilter::All;
};

// The search and filter texts of the vault and list pages.
struct ListSearches {
    std::string credential_search;
    std::string credential_kind_filter;
    std::string credential_server_filter;
    std::string selected_credential;
    std::string key_search;
    std::string selected_key;
    std::string grant_search;
    std::string template_search;
};

}  // namespace trelvik
