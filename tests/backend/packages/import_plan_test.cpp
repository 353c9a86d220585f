/*
 * Checks the import logic directly on JSON documents, without a backend process or encryption. The
 * fixture builds a store, a package is cut from it, and apply_import changes a document in place
 * and returns counts and the touched records. Tests work on copies of the fixture's document, so
 * the original stays available for comparison. The last test covers the step before all that:
 * read_package must turn away text that is not a whole package before anything is imported.
 */
#include "backend/packages/import_plan.hpp"

#include <gtest/gtest.h>

#include <set>

#include "backend/keys/ssh_key.hpp"
#include "backend/packages/package.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::packages {
namespace {

// A store with one server "s1": a note with an attachment, a repository, a key with its
// private half, access data on the repository and a VNC profile on it and on "gw".
struct Fixture {
    Json doc = new_document();
    // A real key pair, because the import matches keys by fingerprint and checks whether a private
    // half belongs to its key. Made-up bytes would not pass.
    SshKeyMaterial material = generate_ssh_key(KeyAlgorithm::Ed25519);
    Json key;

    Fixture() {
        key = Json{{"id", "k1"}, {"name", "k"}, {"fingerprint", to_text(key_fingerprint(material.public_blob))}};
        doc["keys"].push_back(key);
        // Private halves are a map by key id, apart from the list of keys, so a key can be known
        // without its half.
        doc["privateKeys"]["k1"] = Json{{"publicBlob", to_text(base64::encode(material.public_blob))},
                                        {"record", to_text(base64::encode(material.record))}};
        // Stands first and has only an id and a name. So "s1" is at index 1 and a copy lands at
        // index 2, and code walking the servers must cope with missing lists.
        doc["servers"].push_back(Json{{"id", "gw"}, {"name", "gateway"}});
        doc["servers"].push_back(Json{
            {"id", "s1"},
            {"name", "web"},
            {"keyId", "k1"},
            {"notes",
             Json::array({Json{
                 {"id", "n1"}, {"title", "t"}, {"attachments", Json::array({Json{{"id", "a1"}, {"name", "f"}}})}}})},
            {"repositories", Json::array({Json{{"id", "r1"}, {"name", "repo"}, {"keyId", "k1"}}})},
            {"reminders", Json::array()},
            {"history", Json::array()},
            {"vnc", Json{{"gatewayId", "gw"}, {"credentialId", "c1"}}}});
        doc["credentials"].push_back(
            Json{{"id", "c1"}, {"name", "root"}, {"serverId", "s1"}, {"repositoryId", "r1"}, {"secret", "x"}});
        // Attachment contents are kept by attachment id, away from the note that lists them. An
        // import that renames an attachment has to move its content to the new id as well.
        doc["attachmentData"]["a1"] = "aGFsbG8=";
    }
    // Packs only "s1", so its VNC gateway "gw" is a link that leads out of the package.
    Json package(bool with_private) { return server_package(doc, {Json("s1")}, with_private); }
};

// Collects the ids of servers, notes, repositories, attachments and credentials, but not of keys.
// Being a set, it merges equal ids, so an id used twice shows up as a count that is too small.
std::set<std::string> all_ids(const Json& doc) {
    std::set<std::string> ids;
    for (const auto& s : doc["servers"]) {
        ids.insert(s["id"].get<std::string>());
        // The default list covers servers such as "gw" that have no notes or repositories.
        for (const char* list : {"notes", "repositories"})
            for (const auto& item : s.value(list, Json::array())) ids.insert(item["id"].get<std::string>());
        for (const auto& n : s.value("notes", Json::array()))
            for (const auto& a : n.value("attachments", Json::array())) ids.insert(a["id"].get<std::string>());
    }
    for (const auto& c : doc["credentials"]) ids.insert(c["id"].get<std::string>());
    return ids;
}

TEST(ImportPlan, ACopyIntoTheSameStoreClashesWithNothingAndKeepsItsLinks) {
    Fixture f;
    Json pkg = f.package(true);
    // The import works on this copy; f.doc keeps the state from before for the count below.
    Json doc = f.doc;
    auto out = apply_import(doc, pkg, ImportMode::Copy, CredentialMode::Keep, "2026-01-02");
    EXPECT_EQ(out.added, 1);

    ASSERT_EQ(doc["servers"].size(), 3u);
    const Json& copy = doc["servers"][2];
    // Every id of the copy is new: the server's, its parts' and its access data's.
    std::size_t before = all_ids(f.doc).size();
    // Before the import there are six ids: gw, s1, n1, r1, a1 and c1. The copy adds five, for its
    // server, note, repository, attachment and credential, which makes eleven. One reused id would
    // give ten.
    EXPECT_EQ(all_ids(doc).size(), before + 5);
    EXPECT_EQ(copy["keyId"], "k1") << "the key is the store's own, by fingerprint";
    EXPECT_EQ(doc["keys"].size(), 1u);
    const Json& repo = copy["repositories"][0];
    EXPECT_EQ(repo["keyId"], "k1");
    // Index 0 is still the store's own "c1"; the copy's credential is appended after it.
    const Json& cred = doc["credentials"][1];
    EXPECT_EQ(cred["serverId"], copy["id"]);
    EXPECT_EQ(cred["repositoryId"], repo["id"]);
    EXPECT_EQ(cred["secret"], "x");
    EXPECT_EQ(copy["vnc"]["credentialId"], cred["id"]);
    EXPECT_EQ(copy["vnc"]["gatewayId"], "gw") << "a gateway outside the package stays when the store has it";
    const std::string att = copy["notes"][0]["attachments"][0]["id"];
    EXPECT_NE(att, "a1");
    EXPECT_EQ(doc["attachmentData"][att], "aGFsbG8=");
    // The date passed to apply_import ends up in the last history entry, so the result doesn't
    // depend on the clock.
    EXPECT_EQ(copy["history"].back()["date"], "2026-01-02");
    // Every record the copy brought is marked changed.
    for (const std::string& k : {record_key("server", copy["id"]), record_key("credential", cred["id"]),
                                 record_key("attachment", Json(att)), record_key("repository", repo["id"])})
        EXPECT_NE(std::find(out.touched.begin(), out.touched.end(), k), out.touched.end()) << k;
}

// With an empty store no id can clash, so they all stay as they were. Links are kept only if their
// goal is in the package or the store, which holds for the key but not for the gateway or the
// credential.
TEST(ImportPlan, IntoAnEmptyStoreIdsStayAndOutsideLinksAreCleared) {
    Fixture f;
    Json pkg = f.package(false);
    Json doc = new_document();
    auto out = apply_import(doc, pkg, ImportMode::Skip, CredentialMode::Keep, "2026-01-02");
    EXPECT_EQ(out.added, 1);
    const Json& server = doc["servers"][0];
    EXPECT_EQ(server["id"], "s1");
    EXPECT_EQ(server["notes"][0]["attachments"][0]["id"], "a1");
    EXPECT_EQ(server["keyId"], "k1");
    EXPECT_EQ(doc["privateKeys"], Json::object());
    EXPECT_EQ(server["vnc"]["gatewayId"], "") << "the gateway is in neither the package nor the store";
    EXPECT_EQ(server["vnc"]["credentialId"], "");
}

TEST(ImportPlan, KeysArriveOnceAndPrivateHalvesOnlyWhenTheyBelongToTheKey) {
    Fixture f;
    struct Case {
        std::string what;
        // The last case holds the same key under the id "mine", so only the fingerprint can match
        // it with the package's "k1".
        Json store_keys;  // the target store's keys
        bool store_holds_private;
        bool half_of_another_key;
        std::size_t keys_after;
        bool private_after;
    } cases[] = {
        {"new key with its half", Json::array(), false, false, 1, true},
        {"half of another key is dropped", Json::array(), false, true, 1, false},
        {"known key gains the half it lacked", Json::array({f.key}), false, false, 1, true},
        {"known key under another id gains it too",
         Json::array({Json{{"id", "mine"}, {"fingerprint", f.key["fingerprint"]}}}), false, false, 1, true},
    };
    for (const auto& c : cases) {
        Json pkg = key_package(f.doc, Json("k1"), true);
        if (c.half_of_another_key) {
            // Only the public blob is swapped. The half is still filed under "k1", but its blob no
            // longer fits that key's fingerprint, so the key must arrive without it.
            auto other = generate_ssh_key(KeyAlgorithm::Ed25519);
            pkg["privateKeys"]["k1"]["publicBlob"] = to_text(base64::encode(other.public_blob));
        }
        Json doc = new_document();
        doc["keys"] = c.store_keys;
        auto out = apply_import(doc, pkg, ImportMode::Copy, CredentialMode::Keep, "2026-01-02");
        // These counts are about servers. A key package has none, so they all stay zero even when
        // a key was added.
        EXPECT_EQ(out.added + out.replaced + out.skipped, 0) << c.what;
        EXPECT_EQ(doc["keys"].size(), c.keys_after) << c.what;
        EXPECT_EQ(!doc["privateKeys"].empty(), c.private_after) << c.what;
        if (c.private_after) {
            // The half must be filed under the id the key has in this store. In the last case that
            // is "mine", not the package's "k1"; under the wrong id it would belong to no key.
            EXPECT_EQ(doc["privateKeys"].begin().key(), doc["keys"][0]["id"].get<std::string>()) << c.what;
        }
    }
}

TEST(ImportPlan, PreviewCountsWhatEachServerWouldLose) {
    Fixture f;
    Json pkg = f.package(true);
    // The package's version has no repository and a new credential; the store has one
    // more credential on the repository.
    pkg["servers"][0]["repositories"] = Json::array();
    // Its id is not in the store, which makes it the one additional credential. It also comes
    // without a repositoryId.
    pkg["credentials"].push_back(Json{{"id", "c9"}, {"name", "neu"}, {"serverId", "s1"}, {"secret", "y"}});
    Json doc = f.doc;
    doc["credentials"].push_back(Json{{"id", "c2"}, {"name", "lokal"}, {"serverId", "s1"}, {"repositoryId", "r1"}});
    Json preview = import_preview(doc, pkg);
    // Local credentials are c1 and c2, the package's are c1 and c9. Both local ones hang on "r1",
    // which the package's version lacks, so two would be detached.
    EXPECT_EQ(preview["replaceImpact"], Json::array({Json{{"name", "web"},
                                                          {"localNotes", 1},
                                                          {"packageNotes", 1},
                                                          {"localRepositories", 1},
                                                          {"packageRepositories", 0},
                                                          {"localCredentials", 2},
                                                          {"packageCredentials", 2},
                                                          {"additionalCredentials", 1},
                                                          {"detachedCredentials", 2}}}));

    // Each mode starts from a new copy, since the first import would otherwise change what the
    // second one finds.
    for (auto mode : {CredentialMode::Keep, CredentialMode::Replace}) {
        Json changed = doc;
        auto out = apply_import(changed, pkg, ImportMode::Replace, mode, "2026-01-02");
        EXPECT_EQ(out.replaced, 1);
        EXPECT_EQ(changed["attachmentData"].size(), 1u) << "the old attachment's content goes with it";
        std::set<std::string> names;
        for (const auto& c : changed["credentials"]) {
            names.insert(c["name"].get<std::string>());
            // Holds for "neu" too, which had no such field in the package: the import has to write
            // an empty one.
            EXPECT_EQ(c["repositoryId"], "") << c["name"];
        }
        if (mode == CredentialMode::Keep) {
            // The extra parentheses keep the macro from splitting the set at its commas. Keep mode
            // joins the store's credentials with the package's, so "lokal" stays beside the new
            // "neu".
            EXPECT_EQ(names, (std::set<std::string>{"root", "lokal", "neu"}));
        } else {
            // Replace mode takes the package's credentials as the full list, so "lokal" is gone.
            EXPECT_EQ(names, (std::set<std::string>{"root", "neu"}));
        }
    }
}

TEST(ImportPlan, PackagesThatAreNotOursOrNotWholeAreRefused) {
    // The smallest package that is accepted, as the first case proves. Each later case built on it
    // breaks one thing, so the refusal can be put down to that change.
    auto base = [] {
        return Json{{"format", "trelvik-package"},
                    {"version", 1},
                    {"kind", "server"},
                    {"servers", Json::array()},
                    {"keys", Json::array()},
                    {"privateKeys", Json::object()},
                    {"credentials", Json::array()},
                    {"attachmentData", Json::object()}};
    };
    struct Case {
        std::string what, text, expected;  // expected "" = accepted
    } cases[] = {
        {"a whole package", dump(base()), ""},
        {"not JSON", "{", "kein Trelvik-Paket"},
        {"another format",
         [&] {
             Json p = base();
             p["format"] = "x";
             return dump(p);
         }(),
         "kein Trelvik-Paket"},
        {"version 0",
         [&] {
             Json p = base();
             p["version"] = 0;
             return dump(p);
         }(),
         "kein Trelvik-Paket"},
        {"newer version",
         [&] {
             Json p = base();
             // A version above the known one gets its own message with the number in it, while
             // version 0 counts as no package at all.
             p["version"] = 7;
             return dump(p);
         }(),
         "Paketformat 7"},
        {"unknown kind",
         [&] {
             Json p = base();
             p["kind"] = "note";
             return dump(p);
         }(),
         "kein Trelvik-Paket"},
        {"a list missing",
         [&] {
             Json p = base();
             p.erase("keys");
             return dump(p);
         }(),
         "beschädigt"},
        {"server without id",
         [&] {
             Json p = base();
             p["servers"].push_back(Json{{"name", "x"}});
             return dump(p);
         }(),
         "beschädigt"},
        {"note without id",
         [&] {
             Json p = base();
             // The server itself has an id here, so the check has to go down into its notes to
             // find the fault.
             p["servers"].push_back(Json{{"id", "s"}, {"notes", Json::array({Json::object()})}});
             return dump(p);
         }(),
         "beschädigt"},
        {"private half without its blob",
         [&] {
             Json p = base();
             p["privateKeys"]["k"] = Json{{"record", "AA=="}};
             return dump(p);
         }(),
         "beschädigt"},
        {"key package with a server",
         [&] {
             Json p = base();
             p["kind"] = "key";
             // The key makes this a proper key package, which leaves the server as the only thing
             // wrong.
             p["keys"].push_back(Json{{"id", "k"}});
             p["servers"].push_back(Json{{"id", "s"}});
             return dump(p);
         }(),
         "beschädigt"},
        {"nested past what the state can carry",
         [&] {
             // Takes off the closing brace, adds a field and closes the object again. The 130
             // nested lists plus the outer object make 131 levels in otherwise valid JSON.
             std::string deep = dump(base());
             deep.pop_back();
             return deep + ",\"extra\":" + std::string(130, '[') + std::string(130, ']') + "}";
         }(),
         "beschädigt"},
    };
    for (const auto& c : cases) {
        try {
            read_package(secure::as_bytes(c.text));
            // Reached only when nothing was thrown, so it fails for a case that names an expected
            // message.
            EXPECT_EQ(c.expected, "") << c.what;
        } catch (const MethodError& e) {
            // Searching for an empty text succeeds at once, so this check alone would pass for a
            // good package that was refused. The check after it catches that.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.what << ": " << e.what();
            EXPECT_NE(c.expected, "") << c.what << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace trelvik::backend::packages
