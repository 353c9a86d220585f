// "import-ssh" through the real program: the preview of a configuration text, then
// the import, which skips addresses the store already has.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// A store that already holds 10.0.0.5:22.
struct Store {
    // The order matters: backend is initialised from data.path(), and members are destroyed in
    // reverse, so the process goes before its directory.
    TempDir data;
    BackendProcess backend{{data.path()}};
    Store() {
        create_store(backend);
        write_stamped(backend, "save-server",
                      {{"server", {{"name", "alt"}, {"host", "10.0.0.5"}, {"port", 22}, {"protocol", "SSH"}}}});
    }
};

// Each text is sent without and then with confirmed. In the second case neu2 is dropped although
// the store does not hold its address: neu, earlier in the same text, has taken it, and
// NEU.example and neu.example count as equal. The host is kept as it was written.
TEST(ImportSsh, PreviewThenImportSkipsKnownAddresses) {
    struct Case {
        std::string what, text;
        json preview;                       // the servers step 1 lists
        std::vector<std::string> warnings;  // parts of the warnings text
        std::string refused;                // part of the error, when nothing can be imported
    } cases[] = {
        {"two hosts",
         "Host web\n HostName web.example\n User deploy\nHost db\n HostName 10.0.0.9\n Port 2222\n",
         json::array({{{"name", "web"}, {"host", "web.example"}, {"port", 22}},
                      {{"name", "db"}, {"host", "10.0.0.9"}, {"port", 2222}}}),
         {},
         ""},
        {"address already in the store, in any case of the name",
         "Host old\n HostName 10.0.0.5\nHost neu\n HostName NEU.example\nHost neu2\n HostName neu.example\n",
         json::array({{{"name", "neu"}, {"host", "NEU.example"}, {"port", 22}}}),
         {"old: 10.0.0.5:22 ist bereits im Bestand", "neu2: neu.example:22 ist bereits im Bestand"},
         ""},
        {"same host on another port is another target",
         "Host alt-2\n HostName 10.0.0.5\n Port 2022\n",
         json::array({{{"name", "alt-2"}, {"host", "10.0.0.5"}, {"port", 2022}}}),
         {},
         ""},
        {"Include and wildcards warned about",
         "Include other.conf\nHost *\n User root\nHost a\n",
         json::array({{{"name", "a"}, {"host", "a"}, {"port", 22}}}),
         {"Include „other.conf“", "Host „*“"},
         ""},
        {"only wildcards", "Host *\n User root\n", nullptr, {"Host „*“"}, "Kein Host-Eintrag"},
        {"everything known", "Host old\n HostName 10.0.0.5\n", nullptr, {}, "Alle Einträge sind bereits im Bestand"},
    };
    for (const auto& c : cases) {
        // A new store for each case, since the confirmed import would otherwise make later
        // addresses known.
        Store store;
        BackendProcess& b = store.backend;
        // Refused cases end in this branch, so their preview stays null and is not read.
        if (!c.refused.empty()) {
            std::string error = b.error("import-ssh", stamped(b, {{"text", c.text}}));
            EXPECT_NE(error.find(c.refused), std::string::npos) << c.what << ": " << error;
            for (const auto& w : c.warnings) EXPECT_NE(error.find(w), std::string::npos) << c.what << ": " << w;
            // Sending confirmed at once, without a preview, must not get around the refusal.
            EXPECT_NE(b.error("import-ssh", stamped(b, {{"text", c.text}, {"confirmed", true}})).find(c.refused),
                      std::string::npos);
            EXPECT_EQ(b.result("snapshot")["servers"].size(), 1u) << c.what;
            continue;
        }
        // Without confirmed the call only answers what it would import.
        json preview = write_stamped(b, "import-ssh", {{"text", c.text}});
        EXPECT_EQ(preview["servers"], c.preview) << c.what;
        std::string warnings = preview["warnings"];
        for (const auto& w : c.warnings) EXPECT_NE(warnings.find(w), std::string::npos) << c.what << ": " << warnings;
        if (c.warnings.empty()) {
            // An empty list in the table means that no warning at all may appear; the loop above
            // would let an unexpected one pass.
            EXPECT_EQ(warnings, "") << c.what;
        }
        EXPECT_EQ(b.result("snapshot")["servers"].size(), 1u) << c.what << ": the preview changes nothing";

        json done = write_stamped(b, "import-ssh", {{"text", c.text}, {"confirmed", true}});
        EXPECT_FALSE(done.contains("servers")) << c.what << ": the second step's answer is no preview";
        json servers = b.result("snapshot")["servers"];
        // The import adds exactly the previewed servers to the one the store began with.
        ASSERT_EQ(servers.size(), 1 + c.preview.size()) << c.what;
        for (std::size_t i = 0; i < c.preview.size(); ++i) {
            // Index 0 is the server alt from the Store constructor; the imported ones follow it in
            // the order of the preview.
            const json& s = servers[1 + i];
            EXPECT_EQ(s["name"], c.preview[i]["name"]);
            EXPECT_EQ(s["host"], c.preview[i]["host"]);
            EXPECT_EQ(s["port"], c.preview[i]["port"]);
            EXPECT_EQ(s["protocol"], "SSH");
            EXPECT_EQ(s["project"], "Meine Server");
        }
        // Importing the same text again finds every address known.
        EXPECT_NE(b.error("import-ssh", stamped(b, {{"text", c.text}})).find("bereits im Bestand"), std::string::npos)
            << c.what;
    }
}

TEST(ImportSsh, UserAndTheKeyOfTheIdentityFileAreTaken) {
    Store store;
    BackendProcess& b = store.backend;
    TempDir keys;
    auto file = keys.path() / "id_web";
    // The empty -N creates the key without a passphrase, which is why import-key gets an empty
    // password below. The test needs ssh-keygen on the machine.
    ASSERT_EQ(
        test::run_process({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "web", "-f", file.string()}).exit_code,
        0);
    write_stamped(b, "import-key", {{"path", file.string()}, {"serverId", ""}, {"name", "web-key"}, {"password", ""}});
    json key = b.result("snapshot")["keys"][0];

    // The first entry names the key file imported above, the second a file that was never created.
    std::string text = "Host web\n HostName web.example\n User deploy\n IdentityFile " + file.string() +
                       "\nHost other\n IdentityFile " + (keys.path() / "missing").string() + "\n";
    json preview = write_stamped(b, "import-ssh", {{"text", text}});
    EXPECT_NE(preview["warnings"].get<std::string>().find("other: Der Schlüssel"), std::string::npos) << preview.dump();
    write_stamped(b, "import-ssh", {{"text", text}, {"confirmed", true}});
    json servers = b.result("snapshot")["servers"];
    // These are alt from the Store constructor, then web and other: a key that cannot be found
    // gives a warning but does not keep its server out.
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[1]["user"], "deploy");
    // The path in the text has been resolved to the id of the stored key.
    EXPECT_EQ(servers[1]["keyId"], key["id"]);
    EXPECT_EQ(servers[2]["keyId"], "");
}

// Crafted texts from an outside test, at their full size: %h in HostName for many
// aliases (and a long alias many times) is refused while it is expanded, before the
// backend grows; 480,000 wildcard aliases give a short error that says how many
// problems it leaves out. Nothing is stored.
TEST(ImportSsh, CraftedTextsAreRefusedWithABoundedAnswer) {
    auto repeated = [](std::string_view word, std::size_t n) {
        std::string out;
        out.reserve(word.size() * n);
        for (std::size_t i = 0; i < n; ++i) out.append(word);
        return out;
    };
    std::string aliases = "Host";
    // The names run from h0 to h59999, about 409 KB in one Host line.
    for (int i = 0; i < 60'000; ++i) aliases += " h" + std::to_string(i);
    // The texts are small but what they ask for is not. In the first, even h0 would expand to
    // 400,000 bytes, and all 60,000 aliases together to more than 24 GB; in the second, 8,000
    // times 8,000 bytes make 64 MB. The third has a problem for each of its 480,000 aliases, and
    // the expected 479.980 leaves 20 that are listed.
    struct Case {
        std::string what, text, expected;
    } cases[] = {
        {"60,000 aliases, 200,000 × %h", aliases + "\n HostName " + repeated("%h", 200'000) + "\n",
         "mehr als 4 MB an Namen und Adressen"},
        {"8,000 × %h of an alias of 8,000 bytes",
         "Host " + std::string(8'000, 'a') + "\n HostName " + repeated("%h", 8'000) + "\n",
         "mehr als 4 MB an Namen und Adressen"},
        {"480,000 wildcard aliases", "Host " + repeated("* ", 480'000), "… und 479.980 weitere Hinweise."},
    };
    // One store serves all the cases, because none of them may change it.
    Store store;
    BackendProcess& b = store.backend;
    for (const auto& c : cases) {
        // Keeps each text below 1,048,576 bytes; the longest is the third with 960,005.
        ASSERT_LT(c.text.size(), 1024u * 1024) << c.what;
        std::string error = b.error("import-ssh", stamped(b, {{"text", c.text}}));
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error.substr(0, 300);
        // The answer must not grow with the input: close to a megabyte of aliases still gives less
        // than 4,000 bytes.
        EXPECT_LT(error.size(), 4'000u) << c.what;
    }
    // Only the server from the Store constructor is left after all the refusals.
    EXPECT_EQ(b.result("snapshot")["servers"].size(), 1u);
}

}  // namespace
}  // namespace trelvik::testing
