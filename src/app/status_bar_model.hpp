// What the status, notice, store-state and session bars show, read from the App
// each frame; status_bars.cpp draws it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "model/pages.hpp"

namespace trelvik {

struct App;

// "reader" and "editor" by name; anything else, a missing role too, administers.
std::string_view role_label(const trelvik::Json& role);

// The status bar's store labels, left to right.
std::vector<std::string> store_labels(const trelvik::Json& state);

// A request in flight that the user started (polls and timers do not count).
bool work_under_way(const App& app);

// "{} Server · {} Schlüssel".
std::string counts_text(const trelvik::Json& state);

// The status carries a backup error worth looking at.
bool backup_problem(const trelvik::Json& status);

// The session bar's name for a page: its title, but "Eintragsdetails" for Übersicht.
std::string_view navigation_label(Page page);

struct BackTab {
    std::string label;
    bool selected = false;   // off the live page: it names where the user is
    bool navigates = false;  // on the live page: a click goes back
};
BackTab back_tab(const App& app, bool live);

struct SessionChip {
    Page page = Page::SshConsole;  // the session's page
    std::string id;                // widget id
    std::string label;
    bool enabled = false;  // the session's server is still in the store
    bool selected = false;
};
// SSH first, then VNC; only the sessions that are open.
std::vector<SessionChip> session_chips(const App& app);

// Each chip's share of the row, kept between 72 and 240 points.
float chip_width(float available, float spacing, std::size_t chips);

// Where the store-state bar stands.
struct StoreStateNotice {
    bool shown = false;
    std::string chip;      // "Unbestätigter Vorgang" or the connection label
    bool revoked = false;  // the chip takes the danger tones
    std::string detail;
};
StoreStateNotice store_state_notice(const trelvik::Json& state);

}  // namespace trelvik
