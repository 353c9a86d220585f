// View state that the App keeps for pages and panels: what a state reset
// empties and a server selection clears. The pages that draw with it fill in
// their own members as they are built.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/sidebar_state.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

struct CollectionView {
    std::string collection;
    std::string search;
    bool only_open_sessions = false;
    bool descending = false;
};

struct DocumentationView {
    std::string server_id;
    std::string note_search;
    std::string repository_search;
    std::optional<std::string> expanded_note;
    bool show_archive = false;
    bool with_attachments = false;
};

struct MaintenanceFilter {
    std::string query;
    int status = 0;  // 0: all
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

enum class CommandTargetKind {
    OpenPage, OpenSettings, OpenServer, SwitchSession, NewServer, NewCredential, NewNote,
    EditSelectedServer, CopyAddress, SshStep, OpenVnc, Lock,
};

// A command chosen in the palette, run by the frame.
struct CommandTarget {
    CommandTargetKind kind = CommandTargetKind::OpenPage;
    int page = 0;          // OpenPage, SwitchSession
    int section = 0;       // OpenSettings
    std::string server_id; // OpenServer
};


struct CommandPalette {
    bool open = false;
    std::string query;  // wiped on open and on close
    bool cache = false;
    std::size_t selected = 0;
    std::optional<FocusedWidget> restore_focus;
    bool focus_search = false;
};

}  // namespace trelvik
