/*
 * Builds the palette's entries, filters them by the query and keeps both in a cache.
 * refresh_palette_cache drives this: server entries are built once per cache, commands again when
 * the selected server or a session flag changes, and results when the query or the commands
 * changed. Results are numbers that run over the commands first and then the servers, so new
 * commands make old results meaningless. Other changes in the state, such as a renamed server,
 * trigger no rebuild by themselves; drop_palette_cache forces one.
 */
#include "model/command_palette.hpp"

#include <algorithm>
#include <array>

#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "model/natural_order.hpp"
#include "model/pages.hpp"
#include "model/search.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik {

namespace {

// Returns a reference into the record, or to a shared empty string when the member is missing or
// no string. Callers must not hold it beyond the record's life.
const std::string& text_member(const trelvik::Json& record, const char* name) {
    static const std::string empty;
    const trelvik::Json& value = json_member_or_null(record, name);
    return value.is_string() ? value.get_ref<const std::string&>() : empty;
}

// The first record with this id wins, and the pointer leads into state, so it is good only while
// state is unchanged. Null means that servers is no array or holds no such id.
const trelvik::Json* find_selected(const trelvik::Json& state, std::string_view id) {
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return nullptr;
    for (const auto& server : servers) {
        if (!server.is_object()) continue;
        const trelvik::Json& value = json_member_or_null(server, "id");
        if (value.is_string() && value.get_ref<const std::string&>() == id) return &server;
    }
    return nullptr;
}

CommandTarget page_target(Page page) { return {CommandTargetKind::OpenPage, static_cast<int>(page), 0, {}}; }

CommandTarget kind_target(CommandTargetKind kind) { return {kind, 0, 0, {}}; }

// Indexed by the value of ssh_readiness, so the order must follow SshReadiness: 0, no user, gives
// "SSH-Benutzer eintragen".
constexpr std::array<std::string_view, 4> kSshStepTitles = {"SSH-Benutzer eintragen", "SSH-Schlüssel einrichten",
                                                            "Hostschlüssel prüfen", "SSH verbinden"};

// The description goes into the entry's search text too, so a section can be found by a word its
// title lacks.
struct SettingsCommand {
    SettingsSection section;
    std::string_view description;
};
constexpr std::array<SettingsCommand, 4> kSettingsCommands = {{
    {SettingsSection::Appearance, "Farbschema, Abstände und Tastatur"},
    {SettingsSection::Backups, "Sicherungsplan und Wiederherstellung"},
    {SettingsSection::Security, "Master-Passphrase, Sperrzeit und Bestandsverwaltung"},
    {SettingsSection::AppInfo, "Version, Updates und Herausgeber"},
}};

// The order here is the order in which the palette lists the selected server's pages.
constexpr std::array<Page, 8> kServerPages = {Page::Overview,      Page::Connections, Page::Credentials, Page::Keys,
                                              Page::Documentation, Page::Git,         Page::Maintenance, Page::History};

}  // namespace

CommandEntry command_entry(std::string title, std::string detail, CommandTarget target) {
    CommandEntry entry;
    // Has to run before title and detail are moved from. The space keeps the end of the title and
    // the start of the detail from joining into a false match.
    entry.search = normalize_search_text(title + " " + detail);
    entry.title = std::move(title);
    entry.detail = std::move(detail);
    entry.target = std::move(target);
    return entry;
}

CommandEntry server_command_entry(const trelvik::Json& server) {
    // A copy, because it is extended below: host "db1", project "Shop" and the archive flag give
    // "db1 / Shop / Archiv".
    std::string detail = text_member(server, "host");
    const std::string& project = text_member(server, "project");
    if (!project.empty()) detail += " / " + project;
    if (json_flag(server, "archived")) detail += " / Archiv";
    CommandTarget target{CommandTargetKind::OpenServer, 0, 0, text_member(server, "id")};
    return command_entry(text_member(server, "name"), std::move(detail), std::move(target));
}

std::vector<CommandEntry> server_command_entries(const trelvik::Json& state) {
    std::vector<CommandEntry> entries;
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return entries;
    entries.reserve(servers.size());
    for (const auto& server : servers) entries.push_back(server_command_entry(server));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CommandEntry& a, const CommandEntry& b) { return natural_less(a.title, b.title); });
    return entries;
}

std::vector<CommandEntry> command_entries(const trelvik::Json& state, std::string_view selected_server_id,
                                          bool ssh_connected, bool vnc_connected) {
    // Filtering keeps the order of these calls, so running sessions come first and, with an empty
    // query, are what the palette preselects.
    std::vector<CommandEntry> out;
    const std::string workspace = "Arbeitsbereich öffnen";
    if (ssh_connected)
        out.push_back(command_entry("Laufendes SSH-Terminal", "Zur bestehenden Sitzung wechseln",
                                    {CommandTargetKind::SwitchSession, static_cast<int>(Page::SshConsole), 0, {}}));
    if (vnc_connected)
        out.push_back(command_entry("Laufender VNC-Desktop", "Zur bestehenden Sitzung wechseln",
                                    {CommandTargetKind::SwitchSession, static_cast<int>(Page::VncViewer), 0, {}}));
    out.push_back(command_entry("Passwortmanager", workspace, page_target(Page::AllCredentials)));
    out.push_back(command_entry("SSH-Schlüssel", workspace, page_target(Page::AllKeys)));
    out.push_back(command_entry("Alle Termine", workspace, page_target(Page::AllReminders)));
    out.push_back(command_entry("KI-Freigaben", workspace, page_target(Page::AllAiGrants)));
    out.push_back(command_entry("Vorlagen", workspace, page_target(Page::Templates)));
    out.push_back(command_entry("Arbeitsbereiche", workspace, page_target(Page::Workspaces)));
    out.push_back(command_entry("Startseite", workspace, page_target(Page::Home)));
    for (const SettingsCommand& command : kSettingsCommands)
        out.push_back(command_entry(std::string(section_title(command.section)),
                                    "Einstellungen / " + std::string(command.description),
                                    {CommandTargetKind::OpenSettings, 0, static_cast<int>(command.section), {}}));

    // A read-only workspace loses the entries that add or edit: new server, new credential, edit
    // server and new note.
    const bool writable = !json_flag(json_member_or_null(state, "context"), "readOnly");
    if (writable) {
        out.push_back(
            command_entry("Server hinzufügen", "Neuen Server anlegen", kind_target(CommandTargetKind::NewServer)));
        out.push_back(command_entry("Zugang hinzufügen", "Neuen Zugang im Passwortmanager anlegen",
                                    kind_target(CommandTargetKind::NewCredential)));
    }
    // The entries in this block act on the selected server; when its id is not found they are left
    // out altogether.
    if (const trelvik::Json* server = find_selected(state, selected_server_id)) {
        const std::string& name = text_member(*server, "name");
        const bool archived = json_flag(*server, "archived");
        if (writable)
            out.push_back(command_entry("Server bearbeiten", name, kind_target(CommandTargetKind::EditSelectedServer)));
        out.push_back(command_entry("Adresse kopieren", name, kind_target(CommandTargetKind::CopyAddress)));
        if (writable) out.push_back(command_entry("Notiz hinzufügen", name, kind_target(CommandTargetKind::NewNote)));
        // The protocol is compared exactly, so "ssh" in small letters gets no SSH entry. An
        // archived server gets neither this entry nor the VNC one.
        if (!archived && text_member(*server, "protocol") == "SSH") {
            // The cap keeps the index inside the four titles whatever number comes back. Readiness
            // 2 offers "Hostschlüssel prüfen".
            const std::uint8_t step = std::min<std::uint8_t>(ssh_readiness(state, *server), 3);
            out.push_back(
                command_entry(std::string(kSshStepTitles[step]), name, kind_target(CommandTargetKind::SshStep)));
        }
        if (!archived) out.push_back(command_entry("VNC öffnen", name, kind_target(CommandTargetKind::OpenVnc)));
        for (const Page page : kServerPages)
            out.push_back(command_entry(std::string(page_title(page)), name, page_target(page)));
    }
    out.push_back(command_entry("App sperren", "Arbeitsbereich und laufende Verbindungen schließen",
                                kind_target(CommandTargetKind::Lock)));
    return out;
}

std::vector<std::size_t> filter_command_entries(const std::vector<CommandEntry>& commands,
                                                const std::vector<CommandEntry>& servers,
                                                const std::vector<std::string>& tokens) {
    std::vector<std::size_t> results;
    // Counts entries whether they match or not and runs on from commands into servers: after 20
    // commands the first server is number 20.
    std::size_t number = 0;
    auto walk = [&](const std::vector<CommandEntry>& entries) {
        for (const CommandEntry& entry : entries) {
            const bool matches = std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
                return entry.search.find(token) != std::string::npos;
            });
            if (matches) results.push_back(number);
            ++number;
        }
    };
    walk(commands);
    walk(servers);
    return results;
}

const CommandEntry& PaletteCache::result(std::size_t index) const {
    // Undoes the numbering of filter_command_entries: with 20 commands, number 23 is servers[3].
    // An index past the results throws std::out_of_range. The reference holds until the lists are
    // rebuilt or dropped.
    const std::size_t number = results.at(index);
    return number < commands.size() ? commands[number] : servers.at(number - commands.size());
}

namespace {

void drop_results_key(PaletteCache& cache) {
    // Wiped before the reset, since destroying a string leaves its bytes in freed memory.
    if (cache.results_key) secure::wipe(*cache.results_key);
    cache.results_key.reset();
}

}  // namespace

void drop_palette_cache(CommandPalette& palette) {
    // Must precede the reset below, which would otherwise release the query unwiped.
    if (palette.cache) drop_results_key(*palette.cache);
    palette.cache.reset();
}

void forget_palette_results(CommandPalette& palette) {
    if (!palette.cache) return;
    // Without a results key the next refresh filters again even for the same query, while the
    // lists can be reused.
    drop_results_key(*palette.cache);
    palette.cache->results.clear();
}

bool refresh_palette_cache(CommandPalette& palette, const trelvik::Json& state, std::string_view selected_server_id,
                           bool ssh_connected, bool vnc_connected) {
    bool built = false;
    if (!palette.cache) {
        palette.cache.emplace();
        palette.cache->servers = server_command_entries(state);
        built = true;
    }
    PaletteCache& cache = *palette.cache;
    CommandsKey key{std::string(selected_server_id), ssh_connected, vnc_connected};
    if (built || cache.commands_key != key) {
        cache.commands = command_entries(state, selected_server_id, ssh_connected, vnc_connected);
        cache.commands_key = std::move(key);
        // The new command list may have another length, which shifts the server numbers; dropping
        // the key forces the filter to run below even if the query is unchanged.
        drop_results_key(cache);
    }
    // Returning here also leaves palette.selected alone, so refreshing repeatedly does not move
    // the user's selection.
    if (cache.results_key && *cache.results_key == palette.query) return false;
    // Assigning straight over the old query could free its buffer unwiped.
    drop_results_key(cache);
    cache.results_key = palette.query;
    std::vector<std::string> tokens = search_tokens(palette.query);
    cache.results = filter_command_entries(cache.commands, cache.servers, tokens);
    // The tokens are further copies of the query; the loop takes them by reference so that the
    // originals are wiped.
    for (std::string& token : tokens) secure::wipe(token);
    // The old index counted in the previous results and might lie past the end of the new ones.
    palette.selected = 0;
    return true;
}

}  // namespace trelvik
