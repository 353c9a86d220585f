/*
 * Checks how credentials in the state become table rows, and the texts, buttons and column widths
 * around them. collect_credential_rows joins each credential with its server and repository,
 * applies the server tab, search, kind and server filter, and sorts by name; one constant state
 * serves the row tests. The label, count and message functions take the same filter values
 * separately, so they have to agree with the collector on details such as blank searches and the
 * server filter being ignored on a tab.
 */
#include "model/credential_rows.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Two servers (web with a repository), credentials of every kind, one of a
// deleted server, one without server and one without kind.
const json kCredentialState = {
    {"servers",
     json::array({{{"id", "s1"}, {"name", "web"}, {"repositories", json::array({{{"id", "r1"}, {"name", "deploy"}}})}},
                  {{"id", "s2"}, {"name", "db"}}})},
    {"credentials",
     json::array({
         {{"id", "c1"}, {"name", "Zugang 10"}, {"kind", "password"}, {"serverId", "s1"}, {"username", "root"}},
         {{"id", "c2"}, {"name", "Zugang 9"}, {"kind", "token"}, {"serverId", "s1"}, {"repositoryId", "r1"}},
         {{"id", "c3"}, {"name", "Müller"}, {"kind", "api-key"}, {"serverId", "s2"}, {"url", "https://api.example"}},
         {{"id", "c4"}, {"name", "verwaist"}, {"kind", "password"}, {"serverId", "gone"}},
         {{"id", "c5"}, {"name", "lose"}, {"kind", "password"}},
         {{"id", "c6"}, {"name", "ohne Art"}, {"serverId", "s2"}},
         {{"id", "c7"}, {"name", "zugang 9"}, {"kind", "token"}, {"serverId", "s2"}},
     })}};

// Reduces rows to their ids, so an expected list states selection and order in one go.
std::vector<std::string> ids(const std::vector<CredentialRow>& rows) {
    std::vector<std::string> out;
    for (const CredentialRow& row : rows) out.push_back(row.record["id"]);
    return out;
}

TEST(CredentialRows, ScopeFiltersSearchAndOrder) {
    struct Case {
        const char* name;
        CredentialFilters filters;
        std::vector<std::string> expected;
    };
    // The filters are filled by position: server tab, search text, kind, server filter.
    const Case cases[] = {
        // Natural order; equal names (case aside) keep the state's order.
        {"everything", {}, {"c5", "c3", "c6", "c4", "c2", "c7", "c1"}},
        {"server tab", {"s1"}, {"c2", "c1"}},
        {"kind", {"", "", "token"}, {"c2", "c7"}},
        {"no kind never matches a kind filter", {"s2", "", "password"}, {}},
        {"unassigned: empty and deleted servers", {"", "", "", kUnassignedFilter}, {"c5", "c4"}},
        {"one server", {"", "", "", "s2"}, {"c3", "c6", "c7"}},
        {"server filter ignored on a tab", {"s1", "", "", "s2"}, {"c2", "c1"}},
        {"blanks filter nothing", {"s1", "   "}, {"c2", "c1"}},
        {"umlaut as typed", {"", "müller"}, {"c3"}},
        {"umlaut folded", {"", "MUELLER"}, {"c3"}},
        {"no accent stripping", {"", "muller"}, {}},
        {"server name", {"", "db"}, {"c3", "c6", "c7"}},
        {"repository name and account", {"", "deploy"}, {"c2"}},
        {"every token", {"", "web root"}, {"c1"}},
        {"url", {"", "api.example"}, {"c3"}},
    };
    // Some results worth tracing: digits compare as numbers, so "Zugang 9" precedes "Zugang 10".
    // Search folds ü to ue, which lets "MUELLER" find "Müller" while "muller" does not. Each
    // search word may match a different member: "web root" finds c1 through its server name and
    // its account, but not c2, which is on web without that account. c6 has no kind and is not
    // found under "password", although its label would say so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(collect_credential_rows(kCredentialState, c.filters)), c.expected);
    }
}

TEST(CredentialRows, RowsNameTheirServerAndRepositoryOnlyWhenFound) {
    const std::vector<CredentialRow> rows = collect_credential_rows(kCredentialState, {});
    // c4 refers to a server that is not in the state and c5 names none; both must end up without a
    // server name, so the two cannot be told apart by it. The repository is looked up separately,
    // which is why c1 has a server but no repository.
    for (const CredentialRow& row : rows) {
        SCOPED_TRACE(row.record["id"].get<std::string>());
        if (row.record["id"] == "c2") {
            EXPECT_EQ(row.server_name, "web");
            EXPECT_EQ(row.repository_name, "deploy");
        } else if (row.record["id"] == "c1") {
            EXPECT_EQ(row.server_name, "web");
            EXPECT_FALSE(row.repository_name);
        } else if (row.record["id"] == "c4" || row.record["id"] == "c5") {
            EXPECT_FALSE(row.server_name);
            EXPECT_FALSE(row.repository_name);
        }
    }
    EXPECT_TRUE(collect_credential_rows(json::object(), {}).empty());
    // Text in place of the credentials array is treated like a missing one and yields no rows.
    EXPECT_TRUE(collect_credential_rows({{"credentials", "kaputt"}}, {}).empty());
}

TEST(CredentialRows, Labels) {
    EXPECT_EQ(credential_kind_label("password"), "Passwort");
    EXPECT_EQ(credential_kind_label("token"), "Token");
    EXPECT_EQ(credential_kind_label("api-key"), "API-Schlüssel");
    // A null or unknown kind is labelled as a password. The filter label below differs on purpose
    // of use: there an unknown kind means no restriction and reads "Alle Arten".
    EXPECT_EQ(credential_kind_label(nullptr), "Passwort");
    EXPECT_EQ(credential_kind_label("ssh"), "Passwort");

    EXPECT_EQ(credential_kind_filter_label(""), "Alle Arten");
    EXPECT_EQ(credential_kind_filter_label("password"), "Passwörter");
    EXPECT_EQ(credential_kind_filter_label("token"), "Tokens");
    EXPECT_EQ(credential_kind_filter_label("api-key"), "API-Schlüssel");
    EXPECT_EQ(credential_kind_filter_label("ssh"), "Alle Arten");

    // The second server exists, but its name is a number. It is reported as missing just like the
    // unknown id s9, so a label is never built from a value that is not text.
    const json state = {{"servers", json::array({{{"id", "s1"}, {"name", "web"}}, {{"id", "s2"}, {"name", 5}}})}};
    EXPECT_EQ(credential_server_filter_label(state, ""), "Alle Server");
    EXPECT_EQ(credential_server_filter_label(state, "unassigned"), "Ohne Serverzuordnung");
    EXPECT_EQ(credential_server_filter_label(state, "s1"), "web");
    EXPECT_EQ(credential_server_filter_label(state, "s2"), "Fehlender Server");
    EXPECT_EQ(credential_server_filter_label(state, "s9"), "Fehlender Server");

    // The account part stays, even empty.
    EXPECT_EQ(credential_row_detail({{"kind", "token"}, {"username", "ci"}}), "Token, ci");
    EXPECT_EQ(credential_row_detail({{"name", "x"}}), "Passwort, ");
}

TEST(CredentialRows, FilterCountAndEmptyMessage) {
    // The last argument says whether the list spans all servers. Then kind and server each count,
    // giving 2; otherwise the server value is ignored and the same input gives 1.
    EXPECT_EQ(credential_filter_button_label(active_credential_filter_count("", "", true)), "Filter");
    EXPECT_EQ(credential_filter_button_label(active_credential_filter_count("token", "s1", true)), "Filter (2)");
    // A server tab counts only the kind filter.
    EXPECT_EQ(credential_filter_button_label(active_credential_filter_count("token", "s1", false)), "Filter (1)");
    EXPECT_EQ(credential_filter_button_label(active_credential_filter_count("", "s1", false)), "Filter");

    const std::string no_match = "Kein Zugang entspricht der Suche und den gewählten Filtern.";
    struct Case {
        const char* search;
        const char* kind;
        const char* server;
        bool all;
        std::string expected;
    };
    // A search of blanks counts as no search and must not produce the "no match" text. The last
    // two rows differ only in the flag: with all servers "s1" is an active filter, on a server tab
    // it is not, so the message there speaks of the server having no credentials yet.
    const Case cases[] = {
        {"", "", "", true, "Der Passwortmanager ist leer."},
        {"  \t", "", "", true, "Der Passwortmanager ist leer."},
        {"x", "", "", true, no_match},
        {"", "token", "", false, no_match},
        {"", "", "s1", true, no_match},
        {"", "", "s1", false, "Für diesen Server sind noch keine Zugänge hinterlegt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.search) + "|" + c.kind + "|" + c.server);
        EXPECT_EQ(credential_empty_message(c.search, c.kind, c.server, c.all), c.expected);
    }
}

TEST(CredentialRows, ControlsByAccountWriteAccessAndPendingReveal) {
    struct Case {
        const char* name;
        json record;
        bool can_write;
        bool revealing;
        CredentialControls expected;  // copy_account, copy_secret, reveal, edit, remove
    };
    // Each switch depends on one input: copying the account on a non-empty text, edit and remove
    // on write access, copying and revealing the secret on no reveal being in flight. A pending
    // reveal leaves editing and removing available.
    const Case cases[] = {
        {"writable", {{"username", "root"}}, true, false, {true, true, true, true, true}},
        {"no account", {{"username", ""}}, true, false, {false, true, true, true, true}},
        {"account not a text", {{"username", 7}}, true, false, {false, true, true, true, true}},
        {"read-only store keeps copy and reveal",
         {{"username", "root"}},
         false,
         false,
         {true, true, true, false, false}},
        {"reveal in flight", {{"username", "root"}}, true, true, {true, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CredentialControls got = credential_controls(c.record, c.can_write, c.revealing);
        EXPECT_EQ(got.copy_account, c.expected.copy_account);
        EXPECT_EQ(got.copy_secret, c.expected.copy_secret);
        EXPECT_EQ(got.reveal, c.expected.reveal);
        EXPECT_EQ(got.edit, c.expected.edit);
        EXPECT_EQ(got.remove, c.expected.remove);
    }
}

TEST(CredentialRows, TableTurnsNarrowBelowTheCopyButtonsPlus390) {
    const CredentialTableLayout wide = credential_table_layout(1000, 200, 8);
    EXPECT_TRUE(wide.wide);
    EXPECT_FLOAT_EQ(wide.account_width, 190);
    // The name column gets what the others leave: 1000 - 190 - 200 - 24 = 586, where 24 is three
    // times the 8 passed in.
    EXPECT_FLOAT_EQ(wide.name_width, 1000 - 190 - 200 - 24);
    // The border is inclusive: 200 + 390 = 590 is still wide, 589 is not. In the narrow layout the
    // name takes the full 589.
    EXPECT_TRUE(credential_table_layout(590, 200, 8).wide);
    const CredentialTableLayout narrow = credential_table_layout(589, 200, 8);
    EXPECT_FALSE(narrow.wide);
    EXPECT_FLOAT_EQ(narrow.name_width, 589);
    // The account column does not grow in step with the table: twice the width takes it from 190
    // to just 230.
    EXPECT_FLOAT_EQ(credential_table_layout(2000, 200, 8).account_width, 230);
}

}  // namespace
}  // namespace trelvik
