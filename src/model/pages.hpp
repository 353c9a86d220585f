// The pages of the application and the sections of the settings page. The value
// order is fixed: code compares ranges of it (13 to 19 are the global pages).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace trelvik {

enum class Page : std::uint8_t {
    Home = 0,             // "Startseite"
    Overview = 1,         // "Übersicht"
    Collection = 2,       // "Sammlung"
    Connections = 3,      // "Verbindungen"
    SshConsole = 4,       // "SSH-Konsole"
    VncViewer = 5,        // "VNC Viewer"
    Credentials = 6,      // "Zugänge"
    Keys = 7,             // "Schlüssel"
    Documentation = 8,    // "Dokumentation"
    Git = 9,              // "Git"
    AiGrants = 10,        // "KI-Freigaben"
    Maintenance = 11,     // "Wartung"
    History = 12,         // "Verlauf"
    AllCredentials = 13,  // "Alle Zugänge"
    AllKeys = 14,         // "Alle Schlüssel"
    AllReminders = 15,    // "Alle Termine"
    AllAiGrants = 16,     // "Alle KI-Freigaben"
    Templates = 17,       // "Vorlagen"
    Settings = 18,        // "Einstellungen"
    Workspaces = 19,      // "Arbeitsbereiche"
};
inline constexpr int kPageCount = 20;

enum class SettingsSection : std::uint8_t {
    Appearance = 0,  // "Darstellung"
    Backups = 1,     // "Sicherungen"
    Security = 2,    // "Sicherheit"
    AppInfo = 3,     // "App-Info"
};
inline constexpr int kSettingsSectionCount = 4;

// 0..19: the page titles; 20..23: the settings section titles (20 + section).
// Any other index gives the empty text.
std::string_view page_title(int index);
std::string_view page_title(Page page);
std::string_view section_title(SettingsSection section);

// True when `label` is the page's title, byte for byte.
bool matches_label(Page page, std::string_view label);

// Writes the page's title.
std::ostream& operator<<(std::ostream& out, Page page);

// The page with the given value, or none for a value outside 0..19.
std::optional<Page> page_from_index(int index);

// SSH-Konsole and VNC Viewer: the pages of a live session.
bool is_live_session_page(Page page);
// Alle Zugänge .. Arbeitsbereiche (13..19).
bool is_global_page(Page page);
// The tabs of the selected server (1 and 3..12).
bool is_server_tab(Page page);

// Where leaving a live session page goes, given the remembered place.
struct BackStep {
    Page page = Page::Overview;
    bool select_remembered = false;  // selected server := the remembered server
    bool clear_selection = false;    // selected server := none
};
// `has_remembered`: a server (possibly the empty id) was remembered;
// `remembered_exists`: the state's "servers" still has a server with that id.
BackStep navigate_back_step(Page previous_page, bool has_remembered, bool remembered_exists);

}  // namespace trelvik
