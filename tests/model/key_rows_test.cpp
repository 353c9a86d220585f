/*
 * Covers the key list from state to screen. collect_key_rows joins the state's keys with the
 * servers and repositories that use them, applies the server scope and the search, and returns
 * sorted rows; a row carries its key record, its usages and whether the private key is held. The
 * label and control functions then read a row, so the tests for them fill one by hand. The table
 * layout depends on the available width alone.
 */
#include "model/key_rows.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// k1 serves two servers' SSH access and a repository of the first; k2 a
// repository only; k3 nothing; s3 names a key that does not exist.
const json kKeyState = {
    {"servers", json::array({{{"id", "s1"},
                              {"name", "web"},
                              {"keyId", "k1"},
                              {"repositories", json::array({{{"id", "r1"}, {"name", "deploy"}, {"keyId", "k1"}},
                                                            {{"id", "r2"}, {"name", "site"}, {"keyId", "k2"}}})}},
                             {{"id", "s2"}, {"name", "db"}, {"keyId", "k1"}, {"archived", true}},
                             {{"id", "s3"}, {"name", "mail"}, {"keyId", "gone"}},
                             {{"id", "s4"}, {"name", "leer"}, {"keyId", ""}}})},
    {"keys", json::array({{{"id", "k1"},
                           {"name", "deploy 10"},
                           {"fingerprint", "SHA256:abc"},
                           {"publicKey", "ssh-ed25519 AAAAC3Nza k1"},
                           {"type", "ed25519"}},
                          {{"id", "k2"}, {"name", "deploy 9"}, {"type", "rsa"}, {"purpose", "Git Müller"}},
                          {{"id", "k3"}, {"name", "alt"}, {"archived", true}, {"publicKey", ""}},
                          {{"id", 4}, {"name", "ohne Text-Id"}},
                          {{"name", "ohne Id"}}})},
    {"privateKeyIds", json::array({"k1", 7})}};

// Works for rows whose id is a text. The state also holds a key with the number 4 as id and one
// with no id, and both must be gone before this is called.
std::vector<std::string> ids(const std::vector<KeyRow>& rows) {
    std::vector<std::string> out;
    for (const KeyRow& row : rows) out.push_back(row.record["id"]);
    return out;
}

TEST(KeyRows, UsesFollowTheServersInStateOrderEachSshAccessBeforeItsRepositories) {
    const std::vector<KeyRow> rows = collect_key_rows(kKeyState, nullptr, "");
    // Rows are sorted by name with numbers compared as numbers: "alt", "deploy 9", "deploy 10".
    // Plain byte order would put "k1" before "k2". The archived "k3" is listed too.
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"k3", "k2", "k1"}));
    const std::vector<KeyUsage>& uses = rows[2].usages;
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(key_usage_link_text(uses[0]), "web / SSH-Zugang");
    // An empty repository id marks a use as the server's SSH access.
    EXPECT_EQ(uses[0].repository_id, "");
    EXPECT_EQ(key_usage_link_text(uses[1]), "web / Git: deploy");
    EXPECT_EQ(uses[1].repository_id, "r1");
    EXPECT_EQ(key_usage_link_text(uses[2]), "db / SSH-Zugang");  // archived servers count too
    EXPECT_EQ(uses[2].server_id, "s2");
    EXPECT_TRUE(rows[0].usages.empty());
    // The private key counts as held when the key's id is listed in privateKeyIds, which names
    // "k1" but not "k2".
    EXPECT_TRUE(rows[2].private_key_held);
    EXPECT_FALSE(rows[1].private_key_held);
}

TEST(KeyRows, SearchAndScope) {
    const json s1 = kKeyState["servers"][0];
    const json s3 = kKeyState["servers"][2];
    struct Case {
        const char* name;
        const json* scope;
        const char* search;
        std::vector<std::string> expected;
    };
    // Letter case and umlauts do not matter: "mueller" finds "Git Müller". A scope keeps the keys
    // that this server uses, so "s1" gives "k1" through its SSH access and "k2" through "r2". "s3"
    // names "gone", and no row is made up for a key that is not in the state. Scope and search
    // must both match.
    const Case cases[] = {
        {"name", nullptr, "deploy", {"k2", "k1"}},
        {"fingerprint", nullptr, "sha256:ABC", {"k1"}},
        {"type", nullptr, "rsa", {"k2"}},
        {"part of the public key", nullptr, "AAAAC3", {"k1"}},
        {"purpose folded", nullptr, "mueller", {"k2"}},
        {"nothing", nullptr, "xyz", {}},
        {"server tab: SSH access and repositories", &s1, "", {"k2", "k1"}},
        {"server tab with search", &s1, "rsa", {"k2"}},
        {"a server naming a missing key", &s3, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(collect_key_rows(kKeyState, c.scope, c.search)), c.expected);
    }
}

TEST(KeyRows, StatusAndUseCountTexts) {
    struct Case {
        json key;
        bool held;
        const char* expected;
    };
    // A held private key decides first, then a public key that is a non-empty text; whatever
    // remains is metadata. The archive suffix is added independently of that, and only for the
    // value true, so the text "true" changes nothing.
    const Case cases[] = {
        {{{"publicKey", "ssh-ed25519 AAA"}}, true, "Privat"},
        {{{"publicKey", "ssh-ed25519 AAA"}}, false, "Öffentlich"},
        {{{"publicKey", ""}}, false, "Metadaten"},
        {{{"publicKey", 3}}, false, "Metadaten"},
        {json::object(), false, "Metadaten"},
        {{{"archived", true}}, true, "Privat · Archiv"},
        {{{"archived", true}, {"publicKey", "x"}}, false, "Öffentlich · Archiv"},
        {{{"archived", "true"}}, false, "Metadaten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.dump());
        KeyRow row;
        row.record = c.key;
        row.private_key_held = c.held;
        EXPECT_EQ(key_kind_label(row), c.expected);
    }
    EXPECT_EQ(key_usage_count_text(0), "0 Verwendungen");
    EXPECT_EQ(key_usage_count_text(1), "1 Verwendung");
    EXPECT_EQ(key_usage_count_text(3), "3 Verwendungen");
}

TEST(KeyRows, ControlsByWriteAccessArchiveAndKeyMaterial) {
    struct Case {
        const char* name;
        json key;
        bool held;
        bool can_write;
        KeyControls expected;  // assign, more, release, public, package, private
    };
    // Read by column: assign needs write access and a key that is not archived, while more and
    // release need write access alone. The exports ignore write access and the archive: public
    // needs a public key text, private needs the held private key, and package is offered in each
    // of these cases.
    const Case cases[] = {
        {"private key", {{"publicKey", "ssh-ed25519 AAA"}}, true, true, {true, true, true, true, true, true}},
        {"public only", {{"publicKey", "ssh-ed25519 AAA"}}, false, true, {true, true, true, true, true, false}},
        {"no public key", {{"publicKey", ""}}, false, true, {true, true, true, false, true, false}},
        {"archived: no assignment, export stays",
         {{"archived", true}, {"publicKey", "x"}},
         true,
         true,
         {false, true, true, true, true, true}},
        {"read-only store exports only", {{"publicKey", "x"}}, true, false, {false, false, false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRow row;
        row.record = c.key;
        row.private_key_held = c.held;
        const KeyControls got = key_controls(row, c.can_write);
        EXPECT_EQ(got.assign, c.expected.assign);
        EXPECT_EQ(got.more, c.expected.more);
        EXPECT_EQ(got.release, c.expected.release);
        EXPECT_EQ(got.export_public, c.expected.export_public);
        EXPECT_EQ(got.export_package, c.expected.export_package);
        EXPECT_EQ(got.export_private, c.expected.export_private);
    }
    // Adding a key needs write access and, within a server's tab, a server that is not archived.
    // Without a server, write access is enough.
    const json archived = {{"id", "s"}, {"archived", true}};
    const json active = {{"id", "s"}, {"archived", false}};
    EXPECT_TRUE(key_add_enabled(nullptr, true));
    EXPECT_TRUE(key_add_enabled(&active, true));
    EXPECT_FALSE(key_add_enabled(&archived, true));
    EXPECT_FALSE(key_add_enabled(nullptr, false));
}

TEST(KeyRows, TableIsWideFrom570Points) {
    EXPECT_FALSE(key_table_layout(569).wide);
    // In the narrow layout the name takes the full width.
    EXPECT_FLOAT_EQ(key_table_layout(569).name_width, 569);
    const KeyTableLayout wide = key_table_layout(570);
    EXPECT_TRUE(wide.wide);
    // The status column takes 24 percent of the width, at 570 points 136.8. The name gets what is
    // left after a further 130, here 303.2.
    EXPECT_FLOAT_EQ(wide.status_width, 0.24f * 570);
    EXPECT_FLOAT_EQ(wide.name_width, 570 - 0.24f * 570 - 130);
    // The status width is held between 135 and 230: 24 percent of 300 is 72 and is raised, 24
    // percent of 2000 is 480 and is lowered. It is computed for a narrow table as well.
    EXPECT_FLOAT_EQ(key_table_layout(300).status_width, 135);
    EXPECT_FLOAT_EQ(key_table_layout(2000).status_width, 230);
    // 2000 - 230 - 130 would leave 1640, but the name stops growing at 1100.
    EXPECT_FLOAT_EQ(key_table_layout(2000).name_width, 1100);
}

}  // namespace
}  // namespace trelvik
