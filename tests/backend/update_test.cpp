// Updates through the real program against a local HTTPS source with its own test
// authority (tests/backend/support/update_server.py): a signed package is accepted
// and written; a tampered package, a bad signature, a newer manifest format, a slow
// source, plain HTTP and an untrusted certificate are refused, and no file appears.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// Reads in binary so that package bytes stay as they are. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The update source runs until its standard input closes.
class UpdateServer {
public:
    explicit UpdateServer(const std::filesystem::path& dir)
        : process_({.argv = {"/usr/bin/python3",
                             std::string(TRELVIK_SOURCE_DIR) + "/tests/backend/support/update_server.py", dir.string()},
                    .in = test::Stream::pipe,
                    .out = test::Stream::pipe}) {
        // Without a process info_ stays null, so running() is false and SetUp stops the test.
        if (!process_.started()) return;
        const auto line = test::read_line(process_.out(), test::deadline_in(std::chrono::seconds(60)));
        // The source reports its port, authority file, public key and package path as one JSON
        // line. Parsing does not throw: no line within 60 seconds, or a broken one, leaves a value
        // that is no object, which running() reports as false.
        info_ = json::parse(line.value_or(""), nullptr, false);
    }
    ~UpdateServer() {
        // Closing the input comes first because that is what ends the source; stop() follows with
        // SIGTERM and a limit of ten seconds.
        process_.close_in();
        process_.stop(SIGTERM, std::chrono::seconds(10));
    }
    bool running() const { return info_.is_object(); }
    // The route picks the variant that the source serves: "badsig" gives a path of
    // /badsig/feed.json. The port is known only from the start line, so this needs running() to be
    // true.
    std::string feed(const std::string& route) const {
        return "https://127.0.0.1:" + std::to_string(info_["port"].get<int>()) + "/" + route + "/feed.json";
    }
    std::string ca() const { return info_["ca"]; }
    std::string public_key() const { return info_["publicKey"]; }
    // The start line holds a path, and the file behind it is read anew on each call.
    std::string package() const { return slurp(info_["package"].get<std::string>()); }

private:
    test::Child process_;
    json info_;
};

class Updates : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so the accessors of the server
    // never meet a missing start line.
    void SetUp() override { ASSERT_TRUE(server.running()); }

    // A backend whose update source is the given feed of the test server.
    std::unique_ptr<BackendProcess> backend_for(const std::string& feed, bool trust_test_authority = true) {
        std::vector<std::pair<std::string, std::string>> env = {{"TRELVIK_UPDATE_FEED", feed},
                                                                {"TRELVIK_UPDATE_PUBLIC_KEY", server.public_key()},
                                                                {"TRELVIK_UPDATE_TIMEOUT_MS", "5000"}};
        // Without this entry the backend does not know the authority behind the source's
        // certificate, which is how the untrusted case is made.
        if (trust_test_authority) env.push_back({"TRELVIK_UPDATE_CA_FILE", server.ca()});
        auto b = std::make_unique<BackendProcess>(BackendOptions{data.path(), env});
        // Backends of one test share the data directory. The first finds no vault.key and creates
        // the store; later ones find it and unlock with the same password.
        b->result("unlock", {{"create", !std::filesystem::exists(data.path() / "vault.key")}, {"password", kPass}});
        return b;
    }

    // The order matters: the server is built from files.path() and so comes after files.
    // Destruction runs the other way, so the server ends before its directory goes.
    TempDir files, data, out;
    UpdateServer server{files.path()};
};

TEST_F(Updates, ASignedPackageIsCheckedAndWritten) {
    auto b = backend_for(server.feed("good"));
    json check = b->result("check-update");
    EXPECT_EQ(check["available"], true);
    EXPECT_EQ(check["version"], "9.9.0");
    EXPECT_EQ(check["fileName"], "trelvik-pro-9.9.0.deb");
    EXPECT_EQ(check["notes"], "Neue Funktionen und Korrekturen.");
    const auto target = out.path() / "trelvik-pro-9.9.0.deb";
    json done = b->result("download-update", {{"path", target.string()}});
    EXPECT_NE(done["message"].get<std::string>().find("geprüft"), std::string::npos);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole packages.
    EXPECT_TRUE(slurp(target) == server.package());
}

TEST_F(Updates, NoNewerVersionAndNoSource) {
    auto current = backend_for(server.feed("current"));
    json check = current->result("check-update");
    EXPECT_EQ(check["available"], false);
    EXPECT_NE(check["message"].get<std::string>().find("neuesten Stand"), std::string::npos);
    // The first backend has to be gone before the next one opens the same data directory.
    current.reset();

    // An empty feed address means that no source is set. The check then still succeeds and says
    // that nothing is available, while the download is an error.
    auto none = backend_for("");
    check = none->result("check-update");
    EXPECT_EQ(check["available"], false);
    EXPECT_NE(check["message"].get<std::string>().find("keine Update-Quelle"), std::string::npos);
    EXPECT_NE(none->error("download-update", {{"path", (out.path() / "x").string()}}).find("keine Update-Quelle"),
              std::string::npos);
}

// Each refusal: a clear German error from "check-update" or "download-update", and no
// file at the chosen path.
TEST_F(Updates, RefusalsLeaveNoFile) {
    struct Case {
        std::string route;
        bool trust;
        const char* check_error;  // nullptr: the check succeeds
        const char* download_error;
    } cases[] = {
        {"tampered", true, nullptr, "Prüfsumme"},
        {"badsig", true, "Signatur", "Signatur"},
        {"newer", true, "neueres Format", "neueres Format"},
        {"slow", true, "nicht rechtzeitig", "nicht rechtzeitig"},
        {"tohttp", true, "nur über HTTPS", "nur über HTTPS"},
        {"good", false, "Zertifikat", "Zertifikat"},
    };
    for (const auto& c : cases) {
        auto b = backend_for(server.feed(c.route), c.trust);
        // Uses call() because a refusal is an expected answer here, to be read from "ok" and
        // "error".
        json check = b->call("check-update");
        if (c.check_error == nullptr) {
            EXPECT_EQ(check["ok"], true) << c.route << ": " << check.dump();
        } else {
            EXPECT_EQ(check["ok"], false) << c.route;
            EXPECT_NE(check.value("error", "").find(c.check_error), std::string::npos)
                << c.route << ": " << check.dump();
            // The store was unlocked above, so a refusal for being locked would hide the reason
            // this case is about.
            EXPECT_EQ(check.value("error", "").find("APP_LOCKED"), std::string::npos) << c.route;
        }
        // Each route has its own file name, so a file left by one case cannot be taken for that of
        // another.
        const auto target = out.path() / (c.route + ".deb");
        std::string error = b->error("download-update", {{"path", target.string()}});
        EXPECT_NE(error.find(c.download_error), std::string::npos) << c.route << ": " << error;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.route;
    }
    // Looks at the whole directory, which also catches partial or temporary files under other
    // names.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(Updates, AWrongKeyOfTheBuildIsNoSignature) {
    // Built directly because backend_for() always passes the server's real public key. Feed and
    // authority are good, so the key is the only thing left to refuse.
    BackendProcess b({data.path(),
                      {{"TRELVIK_UPDATE_FEED", server.feed("good")},
                       {"TRELVIK_UPDATE_PUBLIC_KEY", "kein Schlüssel"},
                       {"TRELVIK_UPDATE_CA_FILE", server.ca()}}});
    create_store(b, kPass);
    EXPECT_NE(b.error("check-update").find("Prüfschlüssel"), std::string::npos);
    // The same command must now name the lock and no longer just the unusable key: a locked
    // session is refused first.
    b.result("lock");
    EXPECT_NE(b.error("check-update").find("APP_LOCKED"), std::string::npos);
}

}  // namespace
}  // namespace trelvik::testing
