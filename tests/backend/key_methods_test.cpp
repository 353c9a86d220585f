// SSH key methods through the real program, with ssh-keygen as the peer that wrote
// the imported files and that reads the exported public keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/backend/support/backend_client.hpp"
#include "tests/support/hostile_keys.hpp"

namespace trelvik::testing {
namespace {

// What ssh-keygen with these arguments writes on its standard output.
std::string ssh_keygen_output(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ssh-keygen");
    return test::run_process(arguments).out;
}

class KeyMethods : public ::testing::Test {
protected:
    void SetUp() override { create_store(backend); }
    json snapshot() { return backend.result("snapshot"); }
    json write(const std::string& method, json args) {
        return backend.result(method, stamped(backend, std::move(args)));
    }
    std::string refused(const std::string& method, json args) {
        return backend.error(method, stamped(backend, std::move(args)));
    }
    json key_named(const std::string& name) {
        json all = snapshot();
        for (const auto& k : all["keys"])
            if (k["name"] == name) return k;
        return json();
    }
    json server(const std::string& id) {
        json all = snapshot();
        for (const auto& s : all["servers"])
            if (s["id"] == id) return s;
        return json();
    }
    std::string add_server(const std::string& name) {
        return write("save-server", {{"server", {{"name", name}, {"host", "h"}, {"port", 22}, {"protocol", "SSH"}}}})
            .get<std::string>();
    }

    TempDir dir, data;
    BackendProcess backend{{data.path()}};
};

TEST_F(KeyMethods, GeneratedKeysOfEachTypeExportAsSshKeygenReadsThem) {
    struct Case {
        json type;
        std::string prefix;
    } cases[] = {{nullptr, "ssh-ed25519 "}, {"rsa", "ssh-rsa "}, {"ecdsa", "ecdsa-sha2-nistp256 "}};
    for (const auto& c : cases) {
        std::string name = "k-" + c.prefix.substr(0, 7);
        json args = {{"serverId", ""}, {"name", name}};
        if (!c.type.is_null()) args["type"] = c.type;
        write("generate-key", args);
        json key = key_named(name);
        ASSERT_TRUE(key.is_object()) << name;
        EXPECT_EQ(key["publicKey"].get<std::string>().rfind(c.prefix, 0), 0u) << key.dump();
        EXPECT_EQ(key["archived"], false);
        json ids = snapshot()["privateKeyIds"];
        EXPECT_NE(std::find(ids.begin(), ids.end(), key["id"]), ids.end());

        auto pub = dir.path() / (name + ".pub");
        backend.result("export-public", {{"id", key["id"]}, {"path", pub.string()}});
        std::string listed = ssh_keygen_output({"-l", "-E", "sha256", "-f", pub.string()});
        EXPECT_NE(listed.find(key["fingerprint"].get<std::string>()), std::string::npos) << listed;
    }
}

TEST_F(KeyMethods, ImportsFilesWrittenBySshKeygen) {
    struct Case {
        std::string type, passphrase;
    } cases[] = {{"ed25519", ""}, {"ed25519", "schlüssel-pass"}, {"rsa", ""}, {"ecdsa", "pw-ecdsa"}};
    int n = 0;
    for (const auto& c : cases) {
        auto file = dir.path() / ("id_" + std::to_string(++n));
        std::vector<std::string> generate = {"-q", "-t", c.type, "-N", c.passphrase, "-C", "test", "-f", file.string()};
        if (c.type == "rsa") generate.insert(generate.end(), {"-b", "2048"});
        ssh_keygen_output(generate);
        std::string expected = ssh_keygen_output({"-l", "-E", "sha256", "-f", file.string() + ".pub"});
        if (!c.passphrase.empty()) {
            EXPECT_NE(refused("import-key", {{"path", file.string()}, {"serverId", ""}, {"name", ""}, {"password", ""}})
                          .find("Passphrase"),
                      std::string::npos);
            EXPECT_NE(
                refused("import-key", {{"path", file.string()}, {"serverId", ""}, {"name", ""}, {"password", "falsch"}})
                    .find("falsch"),
                std::string::npos);
        }
        write("import-key", {{"path", file.string()}, {"serverId", ""}, {"name", ""}, {"password", c.passphrase}});
        json key = key_named(file.filename().string());
        ASSERT_TRUE(key.is_object()) << c.type;
        EXPECT_NE(expected.find(key["fingerprint"].get<std::string>()), std::string::npos) << expected;
        EXPECT_NE(refused("import-key",
                          {{"path", file.string()}, {"serverId", ""}, {"name", "again"}, {"password", c.passphrase}})
                      .find("bereits vorhanden"),
                  std::string::npos);
    }
    auto junk = dir.path() / "junk";
    std::ofstream(junk) << "kein Schlüssel";
    EXPECT_NE(refused("import-key", {{"path", junk.string()}, {"serverId", ""}, {"name", "x"}, {"password", ""}})
                  .find("nicht importiert"),
              std::string::npos);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(KeyMethods, KeyFilesAskingForTooMuchWorkAreRefused) {
    // Real keys with their cost field rewritten; running either derivation would take
    // hours, so a hang fails by timeout.
    auto openssh = dir.path() / "openssh", pkcs8 = dir.path() / "pkcs8";
    ssh_keygen_output({"-q", "-t", "ed25519", "-N", "alte Passphrase", "-f", openssh.string()});
    ssh_keygen_output({"-q", "-t", "ecdsa", "-m", "PKCS8", "-N", "alte Passphrase", "-f", pkcs8.string()});
    const std::string hostile_openssh = test_keys::with_bcrypt_rounds(file_text(openssh), 4'294'967'295u);
    const std::string hostile_pkcs8 = test_keys::with_pkcs8_cost(file_text(pkcs8), 2'147'483'647);
    std::ofstream(openssh, std::ios::trunc) << hostile_openssh;
    std::ofstream(pkcs8, std::ios::trunc) << hostile_pkcs8;
    struct Case {
        std::filesystem::path file;
        std::string error;
    } cases[] = {
        {openssh,
         "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (4.294.967.295 bcrypt-Runden; erlaubt "
         "sind höchstens 1.024). Die Datei wurde nicht geöffnet."},
        {pkcs8,
         "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (2.147.483.647 PBKDF2-Iterationen; "
         "erlaubt sind höchstens 5.000.000). Die Datei wurde nicht geöffnet."},
    };
    const json revision = backend.result("status")["workspace"]["catalogRevision"];
    for (const auto& c : cases) {
        EXPECT_EQ(refused("import-key",
                          {{"path", c.file.string()}, {"serverId", ""}, {"name", ""}, {"password", "alte Passphrase"}}),
                  c.error);
    }
    EXPECT_EQ(backend.result("status")["workspace"]["catalogRevision"], revision);
    EXPECT_TRUE(snapshot()["keys"].empty());
}

TEST_F(KeyMethods, ALockWhileAKeyAtTheCapIsDerivedDropsTheImport) {
    // The most rounds a file may ask for: the import runs for seconds unless stopped.
    auto file = dir.path() / "slow";
    ssh_keygen_output({"-q", "-t", "ed25519", "-N", "alte Passphrase", "-f", file.string()});
    const std::string at_the_cap = test_keys::with_bcrypt_rounds(file_text(file), 1024);
    std::ofstream(file, std::ios::trunc) << at_the_cap;
    const json revision = backend.result("status")["workspace"]["catalogRevision"];
    const auto document = data.path() / "vault.age";
    const std::string before = file_text(document);

    auto import = backend.send(
        "import-key",
        stamped(backend, {{"path", file.string()}, {"serverId", ""}, {"name", ""}, {"password", "alte Passphrase"}}));
    backend.result("lock");
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], false);
    json answer = backend.reply(import);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("APP_LOCKED"), std::string::npos) << answer.dump();
    EXPECT_EQ(file_text(document), before);
    backend.result("unlock", {{"create", false}, {"password", "correct horse battery staple"}});
    EXPECT_EQ(backend.result("status")["workspace"]["catalogRevision"], revision);
    EXPECT_TRUE(snapshot()["keys"].empty());
}

TEST_F(KeyMethods, AssignmentFollowsTheExpectedKey) {
    std::string sid = add_server("a");
    EXPECT_NE(refused("generate-key", {{"serverId", sid}, {"name", "k1"}, {"expectedKeyId", ""}}).find("Bestätigung"),
              std::string::npos);
    write("generate-key", {{"serverId", sid}, {"name", "k1"}, {"expectedKeyId", ""}, {"confirmed", true}});
    json k1 = key_named("k1");
    EXPECT_EQ(server(sid)["keyId"], k1["id"]);
    // The form thought the server had no key yet: refused.
    EXPECT_NE(refused("generate-key", {{"serverId", sid}, {"name", "k2"}, {"expectedKeyId", ""}, {"confirmed", true}})
                  .find("inzwischen geändert"),
              std::string::npos);
    write("generate-key", {{"serverId", ""}, {"name", "k2"}});
    json k2 = key_named("k2");
    write("assign-key", {{"keyId", k2["id"]},
                         {"serverId", sid},
                         {"repositoryId", ""},
                         {"expectedKeyId", k1["id"]},
                         {"confirmed", true}});
    EXPECT_EQ(server(sid)["keyId"], k2["id"]);
    EXPECT_NE(
        refused("assign-key",
                {{"keyId", k1["id"]}, {"serverId", sid}, {"repositoryId", ""}, {"remove", true}, {"confirmed", true}})
            .find("nicht mehr zugeordnet"),
        std::string::npos);
    write("assign-key",
          {{"keyId", k2["id"]}, {"serverId", sid}, {"repositoryId", ""}, {"remove", true}, {"confirmed", true}});
    EXPECT_EQ(server(sid)["keyId"], "");

    write("save-repository", {{"serverId", sid}, {"repository", {{"name", "r"}}}});
    json repo = server(sid)["repositories"][0];
    write("assign-key", {{"keyId", k1["id"]},
                         {"serverId", sid},
                         {"repositoryId", repo["id"]},
                         {"expectedKeyId", ""},
                         {"confirmed", true}});
    EXPECT_EQ(server(sid)["repositories"][0]["keyId"], k1["id"]);

    write("archive-key", {{"id", k2["id"]}});
    EXPECT_EQ(key_named("k2")["archived"], true);
    EXPECT_NE(
        refused(
            "assign-key",
            {{"keyId", k2["id"]}, {"serverId", sid}, {"repositoryId", ""}, {"expectedKeyId", ""}, {"confirmed", true}})
            .find("archiviert"),
        std::string::npos);
}

TEST_F(KeyMethods, RotateMovesEveryUseAndDeleteReleasesThem) {
    std::string a = add_server("a"), b = add_server("b");
    write("generate-key", {{"serverId", a}, {"name", "alt"}, {"expectedKeyId", ""}, {"confirmed", true}});
    json old_key = key_named("alt");
    write(
        "assign-key",
        {{"keyId", old_key["id"]}, {"serverId", b}, {"repositoryId", ""}, {"expectedKeyId", ""}, {"confirmed", true}});
    write("save-key", {{"id", old_key["id"]}, {"name", "alt"}, {"purpose", "Betrieb"}});
    write("rotate-key", {{"id", old_key["id"]}, {"name", "alt-neu"}, {"confirmed", true}});
    json new_key = key_named("alt-neu");
    EXPECT_EQ(new_key["purpose"], "Betrieb");
    EXPECT_EQ(new_key["type"], "ssh-ed25519");
    EXPECT_NE(new_key["fingerprint"], old_key["fingerprint"]);
    EXPECT_EQ(server(a)["keyId"], new_key["id"]);
    EXPECT_EQ(server(b)["keyId"], new_key["id"]);

    write("delete-key", {{"id", new_key["id"]}, {"confirmed", true}});
    EXPECT_TRUE(key_named("alt-neu").is_null());
    EXPECT_EQ(server(a)["keyId"], "");
    json ids = snapshot()["privateKeyIds"];
    EXPECT_EQ(std::find(ids.begin(), ids.end(), new_key["id"]), ids.end());
    EXPECT_NE(refused("delete-key", {{"id", new_key["id"]}, {"confirmed", true}}).find("nicht gefunden"),
              std::string::npos);
}

}  // namespace
}  // namespace trelvik::testing
