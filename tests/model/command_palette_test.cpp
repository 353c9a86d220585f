/*
 * Checks the command palette from its entries to its cached results. Commands are built from the
 * selected server, the running sessions and write access; servers are a second list in natural
 * order. A filter returns indices into both lists as if the servers followed the commands, and the
 * cache keeps the lists and these indices until an input changes. The cache holds on to its server
 * list until it is dropped, so a changed store becomes visible only after drop_palette_cache.
 */
#include "model/command_palette.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "model/search.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;

// Three servers out of natural order, two sharing a name, and an archived one.
json fleet() {
    // The records differ on purpose: s2 alone has a protocol, b alone is archived, and a has an
    // empty host. None has a user, and there are no keys, which decides the SSH step offered for
    // s2. The context object is there so that a test can set readOnly in it.
    return json{{"context", json::object()},
                {"servers", json::array({
                                {{"id", "s10"}, {"name", "web10"}, {"host", "10.0.0.10"}, {"project", "Shop"}},
                                {{"id", "s2"}, {"name", "web2"}, {"host", "10.0.0.2"}, {"protocol", "SSH"}},
                                {{"id", "a"}, {"name", "Gleich"}, {"host", ""}, {"project", "Lager"}},
                                {{"id", "b"}, {"name", "gleich"}, {"host", "b.example"}, {"archived", true}},
                            })},
                {"keys", json::array()},
                {"hostKeys", json::array()}};
}

std::vector<std::string> titles(const std::vector<CommandEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.title);
    return out;
}

// Looks for the exact title, because some titles are part of others, such as "Schlüssel" in
// "SSH-Schlüssel".
bool has_title(const std::vector<CommandEntry>& entries, std::string_view title) {
    return std::any_of(entries.begin(), entries.end(), [&](const CommandEntry& e) { return e.title == title; });
}

TEST(CommandPalette, ServerEntriesInNaturalOrderWithDetail) {
    const std::vector<CommandEntry> entries = server_command_entries(fleet());
    // Equal names (case folded) keep their order in the store; web2 before web10.
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Gleich", "gleich", "web2", "web10"}));
    // The detail starts with the host even if it is empty, and the project or the archive mark
    // follows after a slash.
    EXPECT_EQ(entries[0].detail, " / Lager");  // empty host, then the project
    EXPECT_EQ(entries[1].detail, "b.example / Archiv");
    EXPECT_EQ(entries[3].detail, "10.0.0.10 / Shop");
    // Opening a server is carried by the id, not by the position in the list, so sorting cannot
    // send the user to another server.
    EXPECT_EQ(entries[3].target, (CommandTarget{CommandTargetKind::OpenServer, 0, 0, "s10"}));
    // Records with missing or mistyped members still give an entry.
    const CommandEntry odd = server_command_entry(json{{"name", 5}, {"archived", "yes"}});
    EXPECT_EQ(odd.title, "");
    EXPECT_EQ(odd.detail, "");
    EXPECT_EQ(odd.target.server_id, "");
    // A servers member that is not an array gives an empty list instead of a failure.
    EXPECT_TRUE(server_command_entries(json{{"servers", json::object()}}).empty());
}

// Each case names titles that must or must not appear and the exact count, so an extra command
// shows up even if no title was listed for it.
TEST(CommandPalette, CommandsFollowSelectionSessionsAndWriteAccess) {
    struct Case {
        const char* name;
        std::string selected;
        bool ssh, vnc, read_only;
        std::vector<std::string> present, absent;
        std::size_t count;
    };
    // The counts are sums. Without a selection there are 14: seven pages, four settings, two
    // commands for adding and the lock. Each running session adds one, and read-only removes the
    // two for adding, so both together give 14 again. A selected server adds up to five actions
    // and eight pages of its own. Read-only takes away editing and adding a note, a server without
    // the SSH protocol lacks the SSH step, and an archived one lacks VNC as well. An unknown id
    // counts as no selection.
    const std::vector<Case> cases = {
        {"nothing selected",
         "",
         false,
         false,
         false,
         {"Server hinzufügen", "Zugang hinzufügen", "App sperren"},
         {"Laufendes SSH-Terminal", "Adresse kopieren"},
         14},
        {"both sessions, read-only",
         "",
         true,
         true,
         true,
         {"Laufendes SSH-Terminal", "Laufender VNC-Desktop"},
         {"Server hinzufügen", "Zugang hinzufügen"},
         14},
        {"ssh server",
         "s2",
         false,
         false,
         false,
         {"Server bearbeiten", "Adresse kopieren", "Notiz hinzufügen", "SSH-Benutzer eintragen", "VNC öffnen",
          "Verlauf"},
         {},
         14 + 5 + 8},
        {"read-only ssh server",
         "s2",
         false,
         false,
         true,
         {"Adresse kopieren", "SSH-Benutzer eintragen"},
         {"Server bearbeiten", "Notiz hinzufügen", "Server hinzufügen"},
         12 + 3 + 8},
        {"no protocol", "s10", false, false, false, {"VNC öffnen"}, {"SSH-Benutzer eintragen"}, 14 + 4 + 8},
        {"archived",
         "b",
         false,
         false,
         false,
         {"Übersicht", "Adresse kopieren"},
         {"VNC öffnen", "SSH-Benutzer eintragen"},
         14 + 3 + 8},
        {"unknown id", "gone", false, false, false, {}, {"Adresse kopieren"}, 14},
    };
    for (const Case& c : cases) {
        // A new state per case, so that readOnly set for one does not carry over to the next.
        json state = fleet();
        if (c.read_only) state["context"]["readOnly"] = true;
        const std::vector<CommandEntry> commands = command_entries(state, c.selected, c.ssh, c.vnc);
        EXPECT_EQ(commands.size(), c.count) << c.name;
        for (const auto& title : c.present) EXPECT_TRUE(has_title(commands, title)) << c.name << ": " << title;
        for (const auto& title : c.absent) EXPECT_FALSE(has_title(commands, title)) << c.name << ": " << title;
        // Locking stays last whatever the selection, the sessions or the write access.
        EXPECT_EQ(commands.back().target.kind, CommandTargetKind::Lock) << c.name;
    }
}

TEST(CommandPalette, FixedOrderAndTargetsOfTheCommands) {
    // SSH runs and VNC does not, so one session entry leads the list and moves the rest by one.
    // The indices below rely on that.
    const std::vector<CommandEntry> commands = command_entries(fleet(), "s2", true, false);
    // The whole order is pinned here: sessions, general pages, settings, adding, actions on the
    // selected server, its pages, lock. A new command changes this list, the indices after it and
    // the counts in the test above.
    EXPECT_EQ(titles(commands), (std::vector<std::string>{"Laufendes SSH-Terminal",
                                                          "Passwortmanager",
                                                          "SSH-Schlüssel",
                                                          "Alle Termine",
                                                          "KI-Freigaben",
                                                          "Vorlagen",
                                                          "Arbeitsbereiche",
                                                          "Startseite",
                                                          "Darstellung",
                                                          "Sicherungen",
                                                          "Sicherheit",
                                                          "App-Info",
                                                          "Server hinzufügen",
                                                          "Zugang hinzufügen",
                                                          "Server bearbeiten",
                                                          "Adresse kopieren",
                                                          "Notiz hinzufügen",
                                                          "SSH-Benutzer eintragen",
                                                          "VNC öffnen",
                                                          "Übersicht",
                                                          "Verbindungen",
                                                          "Zugänge",
                                                          "Schlüssel",
                                                          "Dokumentation",
                                                          "Git",
                                                          "Wartung",
                                                          "Verlauf",
                                                          "App sperren"}));
    // The targets are compared with plain numbers, so a change in the numbering they refer to must
    // be made here too.
    EXPECT_EQ(commands[0].target, (CommandTarget{CommandTargetKind::SwitchSession, 4, 0, {}}));
    EXPECT_EQ(commands[4].target, (CommandTarget{CommandTargetKind::OpenPage, 16, 0, {}}));
    EXPECT_EQ(commands[8].detail, "Einstellungen / Farbschema, Abstände und Tastatur");
    EXPECT_EQ(commands[10].target, (CommandTarget{CommandTargetKind::OpenSettings, 0, 2, {}}));
    // An action on the selected server shows the name of that server as its detail.
    EXPECT_EQ(commands[14].detail, "web2");
    EXPECT_EQ(commands[26].target, (CommandTarget{CommandTargetKind::OpenPage, 12, 0, {}}));
}

TEST(CommandPalette, SshStepFollowsReadiness) {
    json state = fleet();
    // Index 1 is s2 in stored order, not in the sorted order of the palette. With a user but no
    // key, the step offered moves on from entering the user to setting up the key.
    state["servers"][1]["user"] = "root";
    const auto commands = command_entries(state, "s2", false, false);
    EXPECT_TRUE(has_title(commands, "SSH-Schlüssel einrichten"));
    EXPECT_FALSE(has_title(commands, "SSH-Benutzer eintragen"));
}

TEST(CommandPalette, MatchingFoldsCaseAndUmlautsAndNeedsEveryToken) {
    const std::vector<CommandEntry> commands = command_entries(fleet(), "s2", true, false);
    const std::vector<CommandEntry> servers = server_command_entries(fleet());
    // Turns result indices back into text. An index below commands.size() is a command; from there
    // on the number of commands is subtracted to reach the server. The "server:" prefix keeps the
    // two kinds apart in the expected lists.
    auto hits = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const std::size_t i : filter_command_entries(commands, servers, search_tokens(query)))
            out.push_back(i < commands.size() ? commands[i].title : "server:" + servers[i - commands.size()].title);
        return out;
    };
    using V = std::vector<std::string>;
    // Title and detail are both searched: "lager" is found through a project and "archiv" through
    // the archive mark. The umlaut is matched as "ue", so "SCHLÜSSEL" and "schluessel" find the
    // same entries. With "web 10.0" both words must occur, which the two web servers satisfy by
    // name and address. Within a result, commands come first and the list order is kept.
    const std::vector<std::pair<const char*, V>> cases = {
        {"ssh", V{"Laufendes SSH-Terminal", "SSH-Schlüssel", "SSH-Benutzer eintragen"}},
        {"SCHLÜSSEL", V{"SSH-Schlüssel", "Schlüssel"}},
        {"schluessel", V{"SSH-Schlüssel", "Schlüssel"}},
        {"schlussel", V{}},                              // a plain u does not stand for the umlaut
        {"web 10.0", V{"server:web2", "server:web10"}},  // the commands name web2 but no address
        {"shop   web", V{"server:web10"}},               // both words, in any order
        {"archiv", V{"server:gleich"}},
        {"lager", V{"server:Gleich"}},
        {"zzz", V{}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(hits(query), expected) << query;
    // No tokens: every entry, commands first.
    const auto all = filter_command_entries(commands, servers, search_tokens("   "));
    ASSERT_EQ(all.size(), commands.size() + servers.size());
    // Ascending indices prove that filtering keeps the order of the lists and puts the commands
    // before the servers.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

// The values a caller hands to the palette on each refresh, starting with no selection and no
// session.
struct Inputs {
    json state = fleet();
    std::string selected;
    bool ssh = false, vnc = false;
};

TEST(CommandPalette, CacheRecomputesExactlyWhenItsInputsChange) {
    CommandPalette palette;
    Inputs in;
    // Captures by reference, so each call sees what the steps have changed in the meantime.
    auto refresh = [&] { return refresh_palette_cache(palette, in.state, in.selected, in.ssh, in.vnc); };

    ASSERT_TRUE(refresh());  // built
    ASSERT_TRUE(palette.cache);
    // An empty query matches everything: the commands plus the four servers of the fleet.
    EXPECT_EQ(palette.cache->results.size(), palette.cache->commands.size() + 4);
    palette.selected = 3;
    // A refresh with the same inputs reports false and must keep the row the user has moved to.
    EXPECT_FALSE(refresh());  // nothing changed
    EXPECT_EQ(palette.selected, 3u);

    struct Step {
        const char* name;
        std::function<void()> change;
        bool recomputed;
    };
    // The steps build on each other and cannot be reordered freely: each change is measured
    // against the inputs left by the step before. Going back to VNC off recomputes too, as the
    // cache was last brought up to date with VNC on.
    const std::vector<Step> steps = {
        {"same query again", [] {}, false},
        {"typed a letter", [&] { palette.query = "w"; }, true},
        {"unchanged query", [] {}, false},
        {"selected a server", [&] { in.selected = "s2"; }, true},
        {"ssh connected", [&] { in.ssh = true; }, true},
        {"vnc connected", [&] { in.vnc = true; }, true},
        {"vnc disconnected", [&] { in.vnc = false; }, true},
        // The server list is cached until the cache is dropped, whatever the state says.
        {"state changed without a drop",
         [&] {
             // The new server would match the query "w", yet the refresh must report no change,
             // since the store is not among the inputs compared.
             in.state["servers"].push_back({{"id", "n"}, {"name", "wneu"}});
         },
         false},
    };
    for (const Step& step : steps) {
        // Set to a row other than 0 before each refresh, so that a reset to 0 can be told from a
        // selection left alone.
        palette.selected = 1;
        step.change();
        EXPECT_EQ(refresh(), step.recomputed) << step.name;
        EXPECT_EQ(palette.selected, step.recomputed ? 0u : 1u) << step.name;
    }
    // Still four servers after the push above: the recomputations worked on the cached list.
    EXPECT_EQ(palette.cache->servers.size(), 4u);
    drop_palette_cache(palette);
    EXPECT_FALSE(palette.cache);
    // With the cache gone the lists are built from the current state, which now has five servers.
    EXPECT_TRUE(refresh());
    EXPECT_EQ(palette.cache->servers.size(), 5u);

    // Closing forgets the results and their query but keeps the lists.
    forget_palette_results(palette);
    // Without its key the next refresh has to filter again, even if the query were the same as
    // before.
    EXPECT_FALSE(palette.cache->results_key);
    EXPECT_TRUE(palette.cache->results.empty());
    EXPECT_EQ(palette.cache->servers.size(), 5u);
    palette.query.clear();
    EXPECT_TRUE(refresh());
    // The last index falls behind the commands and the other servers; "wneu" sorts after web2 and
    // web10, so it is the final result.
    EXPECT_EQ(palette.cache->result(palette.cache->results.size() - 1).title, "wneu");
}

}  // namespace
}  // namespace trelvik
