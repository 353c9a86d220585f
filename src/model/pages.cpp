/*
 * Holds the title of every page and settings section in one table and sorts pages into groups by
 * comparing their enum values as numbers. Each title lookup ends in page_title(int), and the range
 * tests hold only while the enumerators keep their order.
 */
#include "model/pages.hpp"

#include <array>

namespace trelvik {

namespace {

// Indexed by enum value: the pages fill 0 to 19 and the sections follow, so Security (2) is found
// at 20 + 2 = 22.
constexpr std::array<std::string_view, kPageCount + kSettingsSectionCount> kTitles = {
    "Startseite",    "Übersicht",       "Sammlung",       "Verbindungen", "SSH-Konsole",       "VNC Viewer",
    "Zugänge",       "Schlüssel",       "Dokumentation",  "Git",          "KI-Freigaben",      "Wartung",
    "Verlauf",       "Alle Zugänge",    "Alle Schlüssel", "Alle Termine", "Alle KI-Freigaben", "Vorlagen",
    "Einstellungen", "Arbeitsbereiche", "Darstellung",    "Sicherungen",  "Sicherheit",        "App-Info",
};

}  // namespace

std::string_view page_title(int index) {
    if (index < 0 || index >= static_cast<int>(kTitles.size())) return {};
    return kTitles[static_cast<std::size_t>(index)];
}

std::string_view page_title(Page page) { return page_title(static_cast<int>(page)); }

std::string_view section_title(SettingsSection section) { return page_title(kPageCount + static_cast<int>(section)); }

bool matches_label(Page page, std::string_view label) { return page_title(page) == label; }

std::ostream& operator<<(std::ostream& out, Page page) { return out << page_title(page); }

std::optional<Page> page_from_index(int index) {
    if (index < 0 || index >= kPageCount) return std::nullopt;
    return static_cast<Page>(index);
}

bool is_live_session_page(Page page) { return page == Page::SshConsole || page == Page::VncViewer; }

bool is_global_page(Page page) { return page >= Page::AllCredentials && page <= Page::Workspaces; }

// Overview (1) needs its own test because Collection (2), which is no server tab, lies between it
// and Connections (3).
bool is_server_tab(Page page) { return page == Page::Overview || (page >= Page::Connections && page <= Page::History); }

BackStep navigate_back_step(Page previous_page, bool has_remembered, bool remembered_exists) {
    BackStep step;
    if (!has_remembered) return step;
    if (remembered_exists) {
        step.page = previous_page;
        step.select_remembered = true;
        return step;
    }
    // With the remembered server gone, only Home, Collection and the global pages are returned to.
    // A server tab such as Keys leaves the default step: Overview, selection untouched.
    if (previous_page == Page::Home || previous_page == Page::Collection || is_global_page(previous_page)) {
        step.page = previous_page;
        step.clear_selection = previous_page == Page::Home;
    }
    return step;
}

}  // namespace trelvik
