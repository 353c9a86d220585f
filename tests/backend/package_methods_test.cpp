// Server packages through the real program: a server exported from one store and
// imported into a second one as new, skipped and replaced, and the packages that are
// refused with the second store left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lib/age/age.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// Shared by the export and the preview helper. The refusal cases reuse it too, so that a case with
// broken content fails on its content and not on the passphrase.
const std::string kPackagePass = "paket passphrase 1";

// Reads in binary mode so that sizes and bytes compare exactly. A file that can't be opened gives
// an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are on disk before the next backend call reads the path.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the first object whose field equals the value, or null JSON when none does. An entry
// without the field counts as holding null there.
json find_by(const json& list, const std::string& key, const json& value) {
    for (const auto& item : list)
        if (item.value(key, json()) == value) return item;
    return json();
}

// Credentials sit in one flat list of the snapshot and point at their server through serverId.
// Starting from an array makes "none" compare as an empty list and not as null.
json credentials_of(const json& state, const json& server_id) {
    json out = json::array();
    for (const auto& c : state["credentials"])
        if (c["serverId"] == server_id) out.push_back(c);
    return out;
}

// Runs two backend processes, each on its own data directory, and carries a server from one to the
// other. A test goes through exported(), preview() and apply() in that order: the file's path
// feeds the preview, and the preview's id feeds the apply. SetUp fills only the source, so each
// test decides what the target already holds.
class Packages : public ::testing::Test {
protected:
    void SetUp() override {
        create_store(source);
        create_store(target);
        // The source server: an assigned key, a note with an attachment, a repository on the
        // same key, two credentials (one on the repository) and a VNC profile on the first.
        server_id = write_stamped(
            source, "save-server",
            {{"server",
              {{"name", "web"}, {"host", "web.example"}, {"port", 2222}, {"protocol", "SSH"}, {"user", "deploy"}}}});
        write_stamped(source, "generate-key",
                      {{"serverId", server_id}, {"name", "web-key"}, {"expectedKeyId", ""}, {"confirmed", true}});
        write_stamped(source, "save-note",
                      {{"serverId", server_id}, {"note", {{"title", "Zugang"}, {"text", "über VPN"}}}});
        // The backend gives out the ids of the key and the note, so they have to be read back
        // before the attachment and the repository can refer to them.
        json state = source.result("snapshot");
        json server = find_by(state["servers"], "id", server_id);
        key = state["keys"][0];
        auto attachment = files.path() / "plan.txt";
        write_file(attachment, "Wartungsplan\n");
        write_stamped(source, "attach",
                      {{"serverId", server_id}, {"note", server["notes"][0]["id"]}, {"path", attachment.string()}});
        write_stamped(source, "save-repository",
                      {{"serverId", server_id}, {"repository", {{"name", "deploy"}, {"keyId", key["id"]}}}});
        // Read again because the repository's id exists only after the save above, and the second
        // credential needs it.
        state = source.result("snapshot");
        json repo = find_by(state["servers"], "id", server_id)["repositories"][0];
        write_stamped(
            source, "save-credential",
            {{"credential", {{"name", "root"}, {"kind", "password"}, {"secret", "s3cret"}, {"serverId", server_id}}}});
        write_stamped(source, "save-credential",
                      {{"credential",
                        {{"name", "ci"},
                         {"kind", "token"},
                         {"secret", "tok"},
                         {"serverId", server_id},
                         {"repositoryId", repo["id"]}}}});
        // The same once more for the id of "root", which the VNC profile links to. The tests
        // follow this link to see whether an import rewrites references.
        state = source.result("snapshot");
        json root = find_by(state["credentials"], "name", "root");
        write_stamped(source, "save-vnc-profile",
                      {{"id", server_id},
                       {"profile",
                        {{"transport", "ssh"},
                         {"host", "127.0.0.1"},
                         {"port", 5900},
                         {"gatewayId", ""},
                         {"credentialId", root["id"]}}}});
    }

    // Writes the source's current server to a file and returns its path. Calls with the same name
    // write to the same path, so a test that needs two packages side by side passes its own name.
    std::string exported(bool with_private, const std::string& name = "web.qvserver") {
        auto path = (files.path() / name).string();
        source.result("export-server",
                      {{"id", server_id}, {"path", path}, {"password", kPackagePass}, {"private", with_private}});
        return path;
    }
    // Asks the target, not the source, since the counts and the replace impact depend on what the
    // importing store holds.
    json preview(const std::string& path) {
        return target.result("preview-import", {{"path", path}, {"password", kPackagePass}});
    }
    // Takes the arguments by value so the preview's id can be added to them. The id ties the apply
    // to one preview, so a preview made before another change to the store can't simply be used
    // again.
    json apply(const json& preview, json args) {
        args["id"] = preview["id"];
        return write_stamped(target, "apply-import", std::move(args));
    }

    // The order of these members matters. The directories are built before the processes that take
    // their paths, and destroyed after them, so no process outlives its data directory.
    TempDir source_data, target_data, files;
    BackendProcess source{{source_data.path()}};
    BackendProcess target{{target_data.path()}};
    // The ids and the key as the source knows them. After a copy the target uses other ids, so
    // tests compare against these only to show that an id stayed or changed.
    json server_id;
    json key;
};

TEST_F(Packages, ServerArrivesAsNewEntryWithItsKeyCredentialsAndAttachment) {
    json p = preview(exported(true));
    EXPECT_EQ(p["servers"], json::array({{{"name", "web"}}}));
    EXPECT_EQ(p["keys"], 1);
    EXPECT_EQ(p["privateKeys"], 1);
    EXPECT_EQ(p["credentials"], 2);
    EXPECT_EQ(p["notes"], 1);
    EXPECT_EQ(p["attachments"], 1);
    // Empty because the target holds no server with this id yet, so nothing could be lost by
    // replacing.
    EXPECT_EQ(p["replaceImpact"], json::array());
    EXPECT_EQ(apply(p, {{"mode", "copy"}}), json({{"added", 1}, {"replaced", 0}, {"skipped", 0}}));

    json state = target.result("snapshot");
    ASSERT_EQ(state["servers"].size(), 1u);
    json server = state["servers"][0];
    EXPECT_NE(server["id"], server_id) << "a copy is a new entry";
    EXPECT_EQ(server["host"], "web.example");
    EXPECT_EQ(server["port"], 2222);
    ASSERT_EQ(state["keys"].size(), 1u);
    // Compared by fingerprint, which names the key itself. The links below are then checked
    // against the id the key has in the target, whatever that id is.
    EXPECT_EQ(state["keys"][0]["fingerprint"], key["fingerprint"]);
    EXPECT_EQ(server["keyId"], state["keys"][0]["id"]);
    EXPECT_EQ(server["repositories"][0]["keyId"], state["keys"][0]["id"]);
    EXPECT_EQ(state["privateKeyIds"], json::array({state["keys"][0]["id"]}));

    json creds = credentials_of(state, server["id"]);
    ASSERT_EQ(creds.size(), 2u);
    json root = find_by(creds, "name", "root"), ci = find_by(creds, "name", "ci");
    // Both links must lead to the entries made in the target. An import that copied the source's
    // ids unchanged would leave them pointing at nothing.
    EXPECT_EQ(ci["repositoryId"], server["repositories"][0]["id"]);
    EXPECT_EQ(server["vnc"]["credentialId"], root["id"]);
    // The secret is fetched through its own method, which shows that it arrived readable and not
    // just that an entry with the right name exists.
    EXPECT_EQ(target.result("reveal-credential", {{"id", root["id"]}}), "s3cret");

    auto copy = files.path() / "plan-copy.txt";
    target.result("export-attachment", {{"id", server["notes"][0]["attachments"][0]["id"]}, {"path", copy.string()}});
    EXPECT_EQ(read_file(copy), "Wartungsplan\n");

    // Importing the same package as new again doubles the server, never the key.
    p = preview(exported(true));
    apply(p, {{"mode", "copy"}});
    state = target.result("snapshot");
    EXPECT_EQ(state["servers"].size(), 2u);
    EXPECT_EQ(state["keys"].size(), 1u);
    // Two credentials for each of the two copies. Credentials belong to one server entry and are
    // doubled with it, while the key is shared by both.
    EXPECT_EQ(state["credentials"].size(), 4u);
}

// The public key still travels, so the server keeps its key assignment. The private half and both
// credentials stay behind, and the VNC profile's link to "root" has to be emptied because its goal
// is not in the package.
TEST_F(Packages, WithoutThePrivatePartNoSecretTravels) {
    json p = preview(exported(false));
    EXPECT_EQ(p["keys"], 1);
    EXPECT_EQ(p["privateKeys"], 0);
    EXPECT_EQ(p["credentials"], 0);
    apply(p, {{"mode", "copy"}});
    json state = target.result("snapshot");
    EXPECT_EQ(state["credentials"], json::array());
    EXPECT_EQ(state["privateKeyIds"], json::array());
    EXPECT_EQ(state["servers"][0]["keyId"], state["keys"][0]["id"]);
    EXPECT_EQ(state["servers"][0]["vnc"]["credentialId"], "") << "no dangling access data";
}

TEST_F(Packages, ExistingServersAreSkippedOrReplacedWithEitherCredentialMode) {
    // Skip mode only passes over servers the target already has. Here it has none, so the server
    // is added, and under its own id, which the later steps need to match both sides.
    EXPECT_EQ(apply(preview(exported(true)), {{"mode", "skip"}}),
              json({{"added", 1}, {"replaced", 0}, {"skipped", 0}}));
    json state = target.result("snapshot");
    EXPECT_EQ(state["servers"][0]["id"], server_id) << "a server that is not there yet keeps its id";

    // The source drops the repository and adds a note; the target adds local access data
    // on the repository the package's version no longer has.
    json repo = state["servers"][0]["repositories"][0];
    // The id was read from the target but is used on the source. This works because the import
    // above kept the repository's id as well.
    write_stamped(source, "remove-repository", {{"serverId", server_id}, {"id", repo["id"]}, {"confirmed", true}});
    write_stamped(source, "save-note", {{"serverId", server_id}, {"note", {{"title", "Neu"}, {"text", ""}}}});
    write_stamped(target, "save-credential",
                  {{"credential",
                    {{"name", "lokal"},
                     {"kind", "password"},
                     {"secret", "x"},
                     {"serverId", server_id},
                     {"repositoryId", repo["id"]}}}});
    std::string package = exported(true, "web-2.qvserver");

    json p = preview(package);
    ASSERT_EQ(p["replaceImpact"].size(), 1u);
    // The three local credentials are root, ci and lokal, and the package brings root and ci. None
    // is additional, since the target knows both. Two would be detached, ci and lokal, because
    // they hang on the repository the package no longer has.
    EXPECT_EQ(p["replaceImpact"][0], json({{"name", "web"},
                                           {"localNotes", 1},
                                           {"packageNotes", 2},
                                           {"localRepositories", 1},
                                           {"packageRepositories", 0},
                                           {"localCredentials", 3},
                                           {"packageCredentials", 2},
                                           {"additionalCredentials", 0},
                                           {"detachedCredentials", 2}}));
    json before = target.result("snapshot")["servers"];
    EXPECT_EQ(apply(p, {{"mode", "skip"}}), json({{"added", 0}, {"replaced", 0}, {"skipped", 1}}));
    EXPECT_EQ(target.result("snapshot")["servers"], before);

    p = preview(package);
    // Replacing needs an explicit confirmation. The refused call does not use up the preview: the
    // same id succeeds right below once "confirmed" is added.
    EXPECT_NE(
        target
            .error("apply-import", stamped(target, {{"id", p["id"]}, {"mode", "replace"}, {"credentialMode", "keep"}}))
            .find("Bestätigung"),
        std::string::npos);
    // One replaced server is counted under both "added" and "replaced", while the server list
    // still holds a single entry.
    EXPECT_EQ(apply(p, {{"mode", "replace"}, {"credentialMode", "keep"}, {"confirmed", true}}),
              json({{"added", 1}, {"replaced", 1}, {"skipped", 0}}));
    state = target.result("snapshot");
    ASSERT_EQ(state["servers"].size(), 1u);
    EXPECT_EQ(state["servers"][0]["notes"].size(), 2u);
    EXPECT_EQ(state["servers"][0]["repositories"], json::array());
    // Keep mode leaves "lokal" in place though the package doesn't know it, so root, ci and lokal
    // make three.
    json kept = credentials_of(state, server_id);
    EXPECT_EQ(kept.size(), 3u);
    for (const auto& c : kept)
        EXPECT_EQ(c["repositoryId"], "") << c["name"] << " keeps no link to a repository that is gone";

    // The replacement above changed the store, so a new preview is taken before the next apply.
    p = preview(package);
    EXPECT_EQ(apply(p, {{"mode", "replace"}, {"credentialMode", "replace"}, {"confirmed", true}}),
              json({{"added", 1}, {"replaced", 1}, {"skipped", 0}}));
    state = target.result("snapshot");
    json names = json::array();
    for (const auto& c : credentials_of(state, server_id)) names.push_back(c["name"]);
    // Sorted because the test cares which credentials are left, not in what order the store lists
    // them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, json({"ci", "root"})) << "only the package's access data";
    EXPECT_EQ(target.result("reveal-credential", {{"id", find_by(state["credentials"], "name", "root")["id"]}}),
              "s3cret");
}

TEST_F(Packages, ApplyNeedsTheCurrentPreviewOfAnUnchangedStore) {
    std::string package = exported(true);
    apply(preview(package), {{"mode", "skip"}});

    json p = preview(package);
    // An unknown id is refused without ending the real preview: the next apply with p fails for a
    // different reason, the changed store.
    EXPECT_NE(
        target.error("apply-import", stamped(target, {{"id", "other"}, {"mode", "copy"}})).find("gilt nicht mehr"),
        std::string::npos);
    // The server to be replaced changed after the preview.
    json server = target.result("snapshot")["servers"][0];
    // The whole server goes back with its id and only the name altered, so this edits the entry
    // the preview was made for and adds no second one.
    server["name"] = "web-umbenannt";
    write_stamped(target, "save-server", {{"server", server}});
    // Confirmation is given, so the refusal can't come from a missing one and must come from the
    // change.
    EXPECT_NE(target.error("apply-import", stamped(target, {{"id", p["id"]}, {"mode", "replace"}, {"confirmed", true}}))
                  .find("seit der Vorschau"),
              std::string::npos);

    // A lock ends every preview.
    p = preview(package);
    // Nothing in the store changes between this preview and the apply, so only the lock can be
    // what made the id invalid.
    target.result("lock");
    target.result("unlock", {{"create", false}, {"password", "correct horse battery staple"}});
    EXPECT_NE(
        target.error("apply-import", stamped(target, {{"id", p["id"]}, {"mode", "copy"}})).find("gilt nicht mehr"),
        std::string::npos);
}

// Builds a file that decrypts properly with the passphrase but holds any text the test likes. That
// is how the cases get past decryption and reach the checks of the content.
std::string sealed(const std::string& plaintext, const std::string& passphrase) {
    secure::SecureBytes file;
    age::encrypt_with_passphrase(secure::as_bytes(passphrase), secure::as_bytes(plaintext), file, 10);
    return std::string(file.begin(), file.end());
}

TEST_F(Packages, RefusedPackagesLeaveTheStoreUntouched) {
    std::string good = read_file(exported(true));
    // This file is valid age data, but it is sealed to a key and not to a passphrase, so no
    // passphrase can open it as a package.
    auto recipient = age::X25519Identity::generate().recipient();
    secure::SecureBytes to_key;
    age::encrypt(std::span<const age::X25519Recipient>(&recipient, 1), secure::as_bytes(std::string_view("{}")),
                 to_key);
    // The expected text is only a part of the message, enough to tell the kinds of refusal apart:
    // wrong passphrase, damaged, not a package, or too new.
    struct Case {
        std::string what, bytes, password, expected;
    } cases[] = {
        {"wrong passphrase", good, "falsche passphrase", "Passphrase passt nicht"},
        {"cut in half", good.substr(0, good.size() / 2), kPackagePass, "beschädigt"},
        {"last byte missing", good.substr(0, good.size() - 1), kPackagePass, "beschädigt"},
        {"not an age file", "hello world\n", kPackagePass, "kein Trelvik-Paket"},
        {"sealed to a key", std::string(to_key.begin(), to_key.end()), kPackagePass, "kein Trelvik-Paket"},
        {"foreign content", sealed(R"({"servers":[]})", kPackagePass), kPackagePass, "kein Trelvik-Paket"},
        {"newer format", sealed(R"({"format":"trelvik-package","version":2,"kind":"server"})", kPackagePass),
         kPackagePass, "neueren Version"},
        {"broken lists",
         sealed(R"({"format":"trelvik-package","version":1,"kind":"server","servers":[{"name":"x"}],"keys":[],)"
                R"("privateKeys":{},"credentials":[],"attachmentData":{}})",
                kPackagePass),
         kPackagePass, "beschädigt"},
    };
    // The target gets a server first, so "untouched" is checked on a store that has something to
    // lose.
    apply(preview(exported(true, "first.qvserver")), {{"mode", "skip"}});
    json before = target.result("snapshot");
    for (const auto& c : cases) {
        auto path = files.path() / "case.qvserver";
        write_file(path, c.bytes);
        std::string error = target.error("preview-import", {{"path", path.string()}, {"password", c.password}});
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
    // Compared once after all cases: a change made by any of them shows here, though not which one
    // made it.
    EXPECT_EQ(target.result("snapshot"), before);
}

}  // namespace
}  // namespace trelvik::testing
