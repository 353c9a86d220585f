// The command palette's entries: the commands offered for the current
// selection and sessions, one entry per server, and the filter over both. The
// lists are cached in the palette and rebuilt only when what they describe
// changes; the typed query is treated like a secret and wiped whenever a copy
// of it is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lib/json/json.hpp"

#include "platform/toolkit_state.hpp"

namespace trelvik {

enum class CommandTargetKind {
    OpenPage,
    OpenSettings,
    OpenServer,
    SwitchSession,
    NewServer,
    NewCredential,
    NewNote,
    EditSelectedServer,
    CopyAddress,
    SshStep,
    OpenVnc,
    Lock,
};

// A command chosen in the palette, run by the frame.
struct CommandTarget {
    CommandTargetKind kind = CommandTargetKind::OpenPage;
    int page = 0;           // OpenPage, SwitchSession
    int section = 0;        // OpenSettings
    std::string server_id;  // OpenServer

    bool operator==(const CommandTarget&) const = default;
};

struct CommandEntry {
    std::string title;
    std::string detail;
    std::string search;  // folded "title detail"
    CommandTarget target;
};

CommandEntry command_entry(std::string title, std::string detail, CommandTarget target);

// The entry of one server record: name; host, " / project", " / Archiv".
CommandEntry server_command_entry(const trelvik::Json& server);

// One entry per element of `state`."servers", in natural order of the names;
// equal names keep their order in the state.
std::vector<CommandEntry> server_command_entries(const trelvik::Json& state);

// The commands for the selected server and the running sessions.
std::vector<CommandEntry> command_entries(const trelvik::Json& state, std::string_view selected_server_id,
                                          bool ssh_connected, bool vnc_connected);

// The numbers of the entries, counted over `commands` then `servers`, whose
// search text holds every token. No tokens: all of them.
std::vector<std::size_t> filter_command_entries(const std::vector<CommandEntry>& commands,
                                                const std::vector<CommandEntry>& servers,
                                                const std::vector<std::string>& tokens);

using CommandsKey = std::tuple<std::string, bool, bool>;  // selected server, ssh, vnc connected

struct PaletteCache {
    std::vector<CommandEntry> servers;
    std::vector<CommandEntry> commands;
    std::vector<std::size_t> results;
    std::optional<CommandsKey> commands_key;
    std::optional<std::string> results_key;  // the query `results` belongs to; wiped when dropped

    // The entry that result `index` names.
    const CommandEntry& result(std::size_t index) const;
};

struct CommandPalette {
    bool open = false;
    std::string query;  // wiped on open and on close
    std::optional<PaletteCache> cache;
    std::size_t selected = 0;  // index into the cache's results
    std::optional<FocusedWidget> restore_focus;
    bool focus_search = false;
};

// Wipes the cached query and drops the whole cache.
void drop_palette_cache(CommandPalette& palette);

// Brings the cache up to date for the current query; true when the results were
// computed anew (the selection is then back on the first).
bool refresh_palette_cache(CommandPalette& palette, const trelvik::Json& state, std::string_view selected_server_id,
                           bool ssh_connected, bool vnc_connected);

// On closing: wipes the cached query and empties the results; the lists stay.
void forget_palette_results(CommandPalette& palette);

}  // namespace trelvik
