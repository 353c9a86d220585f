// Key exports through the real program: the private key file that SSH clients read
// (ssh-keygen is the peer), the key package read back into another store, and the
// refusals that leave no file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

const std::string kExportPass = "export passphrase 1";

// "<type> <base64>" of a public key line, without its comment.
std::string key_part(const std::string& line) {
    auto first = line.find(' ');
    auto second = line.find_first_of(" \n", first + 1);
    return line.substr(0, second);
}

bool empty_folder(const std::filesystem::path& dir) { return std::filesystem::is_empty(dir); }

class KeyExport : public ::testing::Test {
protected:
    void SetUp() override { create_store(backend); }

    json key_named(BackendProcess& b, const std::string& name) {
        json state = b.result("snapshot");
        for (const auto& k : state["keys"])
            if (k["name"] == name) return k;
        return json();
    }
    json generate(const std::string& name, const json& type = nullptr) {
        json args = {{"serverId", ""}, {"name", name}};
        if (!type.is_null()) args["type"] = type;
        backend.result("generate-key", stamped(backend, args));
        return key_named(backend, name);
    }

    TempDir data, out;
    BackendProcess backend{{data.path()}};
};

TEST_F(KeyExport, PrivateKeyFileOpensWithSshKeygenUnderTheExportPassphrase) {
    for (const json& type : {json(nullptr), json("rsa"), json("ecdsa")}) {
        std::string name = "k-" + (type.is_null() ? std::string("ed25519") : type.get<std::string>());
        json key = generate(name, type);
        auto file = out.path() / (name + ".key");
        backend.result("export-private-key", {{"id", key["id"]}, {"path", file.string()}, {"password", kExportPass}});

        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        std::ifstream in(file);
        std::string first_line;
        std::getline(in, first_line);
        EXPECT_EQ(first_line, "-----BEGIN OPENSSH PRIVATE KEY-----");

        test::ProcessResult derived = test::run_process({"ssh-keygen", "-y", "-P", kExportPass, "-f", file.string()});
        EXPECT_EQ(derived.exit_code, 0) << name;
        EXPECT_EQ(key_part(derived.out), key_part(key["publicKey"].get<std::string>())) << name;
        // Encrypted for real: another passphrase does not open it.
        EXPECT_NE(test::run_process({"ssh-keygen", "-y", "-P", "wrong passphrase 1", "-f", file.string()}).exit_code, 0)
            << name;
    }
}

TEST_F(KeyExport, AnImportedKeyIsExportedUnderTheNewPassphraseOnly) {
    auto original = out.path() / "id_orig";
    test::run_process(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "old passphrase", "-C", "imported", "-f", original.string()});
    backend.result(
        "import-key",
        stamped(backend,
                {{"path", original.string()}, {"serverId", ""}, {"name", "imp"}, {"password", "old passphrase"}}));
    json key = key_named(backend, "imp");
    auto file = out.path() / "imp.key";
    backend.result("export-private-key", {{"id", key["id"]}, {"path", file.string()}, {"password", kExportPass}});
    EXPECT_NE(test::run_process({"ssh-keygen", "-y", "-P", "old passphrase", "-f", file.string()}).exit_code, 0);
    test::ProcessResult derived = test::run_process({"ssh-keygen", "-y", "-P", kExportPass, "-f", file.string()});
    std::ifstream pub(original.string() + ".pub");
    std::string expected((std::istreambuf_iterator<char>(pub)), std::istreambuf_iterator<char>());
    EXPECT_EQ(key_part(derived.out), key_part(expected));
}

TEST_F(KeyExport, BadRequestsAreRefusedAndLeaveNoFile) {
    json key = generate("k");
    auto target = (out.path() / "k.key").string();
    struct Case {
        std::string what;
        json args;
        std::string expected;
    } cases[] = {
        {"unknown key", {{"id", "no-such-key"}, {"path", target}, {"password", kExportPass}}, "nicht gefunden"},
        {"missing folder",
         {{"id", key["id"]}, {"path", (out.path() / "gone" / "k.key").string()}, {"password", kExportPass}},
         "Zielordner existiert nicht"},
        {"folder not writable",
         {{"id", key["id"]}, {"path", "/sys/trelvik-export.key"}, {"password", kExportPass}},
         "nicht geschrieben werden"},
        {"11 characters", {{"id", key["id"]}, {"path", target}, {"password", "elf zeichen"}}, "12 bis 1.024 Zeichen"},
        {"1,025 characters",
         {{"id", key["id"]}, {"path", target}, {"password", std::string(1025, 'a')}},
         "12 bis 1.024 Zeichen"},
        {"relative path", {{"id", key["id"]}, {"path", "k.key"}, {"password", kExportPass}}, "vollständigem Pfad"},
    };
    for (const auto& c : cases) {
        for (const char* method : {"export-private-key", "export-key"}) {
            json args = c.args;
            if (std::string(method) == "export-key") args["private"] = true;
            std::string error = backend.error(method, args);
            EXPECT_NE(error.find(c.expected), std::string::npos) << method << ", " << c.what << ": " << error;
        }
    }
    EXPECT_TRUE(empty_folder(out.path()));
    // Characters, not bytes: twelve three-byte characters pass.
    backend.result("export-private-key", {{"id", key["id"]}, {"path", target}, {"password", "€€€€€€€€€€€€"}});
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(KeyExport, KeyPackageReadBackGivesTheSameRecord) {
    json key = generate("paket");
    backend.result("save-key", stamped(backend, {{"id", key["id"]}, {"name", "paket"}, {"purpose", "Deploy"}}));
    key = key_named(backend, "paket");

    TempDir other_data;
    BackendProcess other({other_data.path()});
    create_store(other);
    struct Case {
        bool with_private;
        std::string file;
    } cases[] = {{false, "public.qvkey"}, {true, "private.qvkey"}};
    for (const auto& c : cases) {
        auto file = (out.path() / c.file).string();
        backend.result("export-key",
                       {{"id", key["id"]}, {"private", c.with_private}, {"path", file}, {"password", kExportPass}});
        json preview = other.result("preview-import", {{"path", file}, {"password", kExportPass}});
        EXPECT_EQ(preview["keys"], 1) << c.file;
        EXPECT_EQ(preview["privateKeys"], c.with_private ? 1 : 0) << c.file;
        EXPECT_EQ(preview["servers"], json::array());
        EXPECT_EQ(preview["replaceImpact"], json::array());
        json counts = other.result("apply-import", stamped(other, {{"id", preview["id"]}, {"mode", "copy"}}));
        EXPECT_EQ(counts, json({{"added", 0}, {"replaced", 0}, {"skipped", 0}}));

        json state = other.result("snapshot");
        ASSERT_EQ(state["keys"].size(), 1u) << "a key already held is never doubled";
        json copy = state["keys"][0];
        for (const char* member : {"name", "purpose", "fingerprint", "publicKey", "type"})
            EXPECT_EQ(copy[member], key[member]) << member;
        bool private_held = !state["privateKeyIds"].empty();
        EXPECT_EQ(private_held, c.with_private) << c.file;
        if (!c.with_private) {
            EXPECT_NE(
                other
                    .error("export-private-key",
                           {{"id", copy["id"]}, {"path", (out.path() / "x.key").string()}, {"password", kExportPass}})
                    .find("nicht im Tresor"),
                std::string::npos);
            continue;
        }
        // The private half came along whole: the second store exports a working key.
        auto exported = out.path() / "again.key";
        other.result("export-private-key",
                     {{"id", copy["id"]}, {"path", exported.string()}, {"password", kExportPass}});
        test::ProcessResult derived =
            test::run_process({"ssh-keygen", "-y", "-P", kExportPass, "-f", exported.string()});
        EXPECT_EQ(key_part(derived.out), key_part(key["publicKey"].get<std::string>()));
    }
}

}  // namespace
}  // namespace trelvik::testing
