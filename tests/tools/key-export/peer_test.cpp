// The real qelt-key-export against OpenSSH's ssh-keygen: every key that ssh-keygen writes
// comes out readable by ssh-keygen under the export passphrase, as the same key.
#include <gtest/gtest.h>

#include "lib/json/json.hpp"

#include <string>
#include <vector>

#include "lib/openssh/pem.hpp"
#include "lib/openssh/private_key.hpp"
#include "tests/support/hostile_keys.hpp"
#include "tests/support/process.hpp"

namespace trelvik::key_export {
namespace {

using test::ProcessResult;
using test::TempDir;

const std::string kTool = std::string(TRELVIK_BUILD_DIR) + "/qelt-key-export";
const std::string kExportPassphrase = "Export-Passphrase \xE2\x82\xAC 2026";
const std::string kOld = "old passphrase";

ProcessResult export_key(const std::string& pem, const std::string& old_password) {
    trelvik::Json request = {{"pem", pem}, {"oldPassword", old_password}, {"password", kExportPassphrase}};
    return test::run_process({kTool}, request.dump());
}

void keygen(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ssh-keygen", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = test::run_process(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The public key line that ssh-keygen derives from a private key file, with its comment.
std::string public_line(const std::string& path, const std::string& passphrase) {
    auto r = test::run_process({"ssh-keygen", "-y", "-P", passphrase, "-f", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

struct KeyCase {
    std::string type;
    std::vector<std::string> bits;
    std::string cipher;  // empty: no passphrase
    std::string rounds;
};

TEST(KeyExportPeer, EveryKeyTypeAndCipherLoadsInSshKeygen) {
    const KeyCase cases[] = {
        {"ed25519", {}, "", ""},
        {"rsa", {"-b", "2048"}, "", ""},
        {"ecdsa", {"-b", "256"}, "", ""},
        {"ecdsa", {"-b", "384"}, "", ""},
        {"ecdsa", {"-b", "521"}, "", ""},
        {"dsa", {}, "", ""},
        {"ed25519", {}, "aes256-ctr", "16"},  // ssh-keygen's defaults
        {"rsa", {"-b", "2048"}, "aes256-ctr", "16"},
        {"ecdsa", {"-b", "521"}, "aes256-ctr", "16"},
        {"ed25519", {}, "aes128-ctr", "2"},
        {"ed25519", {}, "aes192-ctr", "2"},
        {"ed25519", {}, "aes128-cbc", "2"},
        {"ecdsa", {"-b", "384"}, "aes192-cbc", "2"},
        {"ed25519", {}, "aes256-cbc", "2"},
        {"ecdsa", {"-b", "256"}, "aes128-gcm@openssh.com", "3"},
        {"ed25519", {}, "aes256-gcm@openssh.com", "1"},
        {"rsa", {"-b", "2048"}, "chacha20-poly1305@openssh.com", "2"},
        {"ed25519", {}, "chacha20-poly1305@openssh.com", "5"},
        {"ed25519", {}, "3des-cbc", "2"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        std::string label = c.type + " " + (c.cipher.empty() ? "unencrypted" : c.cipher + " rounds " + c.rounds);
        SCOPED_TRACE(label);
        std::string key = dir / ("key" + std::to_string(n++));
        std::vector<std::string> args = {"-t", c.type, "-C", "admin@server " + label, "-f", key};
        args.insert(args.end(), c.bits.begin(), c.bits.end());
        if (c.cipher.empty()) {
            args.insert(args.end(), {"-N", ""});
        } else {
            args.insert(args.end(), {"-N", kOld, "-Z", c.cipher, "-a", c.rounds});
        }
        keygen(args);
        std::string original = test::read_file(key + ".pub");

        auto r = export_key(test::read_file(key), c.cipher.empty() ? "" : kOld);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string exported = key + ".export";
        test::write_file(exported, r.out);
        EXPECT_EQ(public_line(exported, kExportPassphrase), original);
    }
}

TEST(KeyExportPeer, OutputIsAes256CtrBcrypt16InSeventyColumns) {
    TempDir dir;
    keygen({"-t", "ed25519", "-N", "", "-C", "c", "-f", dir / "k"});
    auto r = export_key(test::read_file(dir / "k"), "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const std::string end = "-----END OPENSSH PRIVATE KEY-----\n";
    ASSERT_TRUE(r.out.starts_with(begin));
    ASSERT_TRUE(r.out.ends_with(end));
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    std::string body = r.out.substr(begin.size(), r.out.size() - begin.size() - end.size());
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t lf = body.find('\n', at);
        ASSERT_NE(lf, std::string::npos);
        if (lf + 1 < body.size()) {
            EXPECT_EQ(lf - at, 70u);
        } else {
            EXPECT_LE(lf - at, 70u);
        }
        at = lf + 1;
    }
    auto container = openssh::read_container(*openssh::unarmor_private_key(r.out));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->cipher, "aes256-ctr");
    EXPECT_EQ(container->kdf, "bcrypt");
    EXPECT_EQ(container->salt.size(), 16u);
    EXPECT_EQ(container->rounds, 16u);
}

TEST(KeyExportPeer, TwoExportsDifferAndBothLoad) {
    TempDir dir;
    keygen({"-t", "ed25519", "-N", "", "-C", "c", "-f", dir / "k"});
    auto first = export_key(test::read_file(dir / "k"), "");
    auto second = export_key(test::read_file(dir / "k"), "");
    ASSERT_EQ(first.exit_code, 0);
    ASSERT_EQ(second.exit_code, 0);
    EXPECT_NE(first.out, second.out);
    test::write_file(dir / "a", first.out);
    test::write_file(dir / "b", second.out);
    std::string expected = test::read_file(dir / "k.pub");
    EXPECT_EQ(public_line(dir / "a", kExportPassphrase), expected);
    EXPECT_EQ(public_line(dir / "b", kExportPassphrase), expected);
}

TEST(KeyExportPeer, FailuresWriteOneLineAndNothingToStandardOutput) {
    TempDir dir;
    keygen({"-t", "ed25519", "-N", kOld, "-a", "2", "-f", dir / "locked"});
    keygen({"-t", "rsa", "-b", "1024", "-N", "", "-m", "PEM", "-f", dir / "pkcs1"});
    keygen({"-t", "ecdsa", "-N", "", "-m", "PKCS8", "-f", dir / "pkcs8"});
    keygen({"-t", "ecdsa", "-N", kOld, "-m", "PKCS8", "-f", dir / "pkcs8-locked"});
    ASSERT_TRUE(test::read_file(dir / "pkcs8").starts_with("-----BEGIN PRIVATE KEY-----"));
    // Crafted: a key file asking for 2^32 - 1 bcrypt rounds, and a PKCS#8 key asking for
    // 2^31 - 1 PBKDF2 iterations. Running either would take hours; a hang fails by timeout.
    const std::string hostile_bcrypt = test_keys::with_bcrypt_rounds(test::read_file(dir / "locked"), 4'294'967'295u);
    const std::string hostile_pkcs8 = test_keys::with_pkcs8_cost(test::read_file(dir / "pkcs8-locked"), 2'147'483'647);
    ASSERT_TRUE(test::read_file(dir / "pkcs1").starts_with("-----BEGIN RSA PRIVATE KEY-----"));
    struct Case {
        std::string input;
        std::string err;
    } cases[] = {
        {trelvik::Json{
             {"pem", test::read_file(dir / "locked")}, {"oldPassword", "wrong"}, {"password", kExportPassphrase}}
             .dump(),
         "Schlüssel-Passphrase ist ungültig\n"},
        {trelvik::Json{{"pem", test::read_file(dir / "pkcs1")}, {"oldPassword", ""}, {"password", kExportPassphrase}}
             .dump(),
         "Für diesen Schlüssel das verschlüsselte Schlüsselpaket verwenden; der Standardexport benötigt "
         "OpenSSH-Format.\n"},
        {trelvik::Json{{"pem", test::read_file(dir / "pkcs8")}, {"oldPassword", ""}, {"password", kExportPassphrase}}
             .dump(),
         "Für diesen Schlüssel das verschlüsselte Schlüsselpaket verwenden; der Standardexport benötigt "
         "OpenSSH-Format.\n"},
        {trelvik::Json{{"pem", "x"}, {"oldPassword", ""}, {"password", "elf Zeichen"}}.dump(),
         "Export-Passphrase muss 12 bis 1.024 Zeichen enthalten\n"},
        {trelvik::Json{{"pem", hostile_bcrypt}, {"oldPassword", kOld}, {"password", kExportPassphrase}}.dump(),
         "Die Schlüsseldatei verlangt zu viel Rechenaufwand für die Passphrase (4.294.967.295 bcrypt-Runden; erlaubt "
         "sind höchstens 1.024). Die Datei wurde nicht geöffnet.\n"},
        {trelvik::Json{{"pem", hostile_pkcs8}, {"oldPassword", kOld}, {"password", kExportPassphrase}}.dump(),
         "Für diesen Schlüssel das verschlüsselte Schlüsselpaket verwenden; der Standardexport benötigt "
         "OpenSSH-Format.\n"},
    };
    for (const auto& c : cases) {
        auto r = test::run_process({kTool}, c.input);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(KeyExportPeer, WriteFailureIsReportedWithStatusOne) {
    TempDir dir;
    keygen({"-t", "ed25519", "-N", "", "-f", dir / "k"});
    trelvik::Json request = {{"pem", test::read_file(dir / "k")}, {"oldPassword", ""}, {"password", kExportPassphrase}};
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        test::Stdout output;
        std::string err;
    } cases[] = {
        {"full disk",
         {"/bin/sh", "-c", "exec \"$0\" > /dev/full", kTool},
         test::Stdout::captured,
         "failed to write standard output: No space left on device\n"},
        // without care the write kills the program by SIGPIPE, with no status and no line
        {"reader gone", {kTool}, test::Stdout::closed_pipe, "failed to write standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        auto r = test::run_process(c.argv, request.dump(), c.output);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(KeyExportPeer, RequestIsCutAfterOneHundredThousandBytes) {
    TempDir dir;
    keygen({"-t", "ed25519", "-N", "", "-f", dir / "k"});
    trelvik::Json request = {{"pem", test::read_file(dir / "k")}, {"oldPassword", ""}, {"password", kExportPassphrase}};
    std::string text = request.dump();
    std::string padded = text + std::string(100000 - text.size(), ' ');  // exactly at the limit
    EXPECT_EQ(test::run_process({kTool}, padded).exit_code, 0);
    auto cut = test::run_process({kTool}, text.substr(0, text.size() - 1) + std::string(100000, ' ') + "}");
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_TRUE(cut.err.starts_with("invalid JSON request")) << cut.err;
}

}  // namespace
}  // namespace trelvik::key_export
