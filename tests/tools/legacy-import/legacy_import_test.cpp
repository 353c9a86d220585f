// qelt-legacy-import as a program: requests in, backup bytes or one message out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/age/age.hpp"
#include "lib/age/stream.hpp"
#include "tests/support/process.hpp"

namespace age = trelvik::age;
using trelvik::secure::SecureBytes;
using trelvik::test::ProcessResult;

namespace {

const std::string kTool = std::string(TRELVIK_BUILD_DIR) + "/qelt-legacy-import";
// These texts are compared byte for byte with standard error, final line feed included. One text
// covers refusals of the file and of the passphrase alike, so a case expecting it must make
// everything else valid to show which check refused.
const std::string kBadFile = "Ungültige Datei oder Passphrase\n";
const std::string kCannotDecrypt = "Passphrase falsch, Sicherung beschädigt oder age-Arbeitsfaktor nicht unterstützt\n";

// Escapes only the quote and the backslash, so a"b becomes "a\"b". UTF-8 passes through unchanged,
// but a control character such as a line feed would give invalid JSON; requests that need one are
// written out by hand.
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class LegacyImport : public ::testing::Test {
protected:
    trelvik::test::TempDir dir;

    // Sends the object form of the request on standard input; the argument vector holds nothing
    // but the program, so the password never appears there.
    ProcessResult import(const std::string& path, const std::string& password) {
        return trelvik::test::run_process(
            {kTool}, "{\"path\":" + json_text(path) + ",\"password\":" + json_text(password) + "}");
    }

    // A backup of plaintext under password, at a small work factor unless told otherwise.
    std::string backup(const std::string& name, const std::string& plaintext, const std::string& password,
                       int work_factor = 4) {
        SecureBytes file;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failed encryption the helper still writes a file and returns its path, so later checks
        // may fail as well.
        EXPECT_EQ(age::encrypt_with_passphrase(trelvik::secure::as_bytes(password),
                                               trelvik::secure::as_bytes(plaintext), file, work_factor),
                  age::Error::None);
        trelvik::test::write_file(dir.file(name), std::string(file.begin(), file.end()));
        return dir.file(name);
    }
};

TEST_F(LegacyImport, WritesTheBackupBytesUnchanged) {
    std::string plain = "{\"servers\":[]}\n";
    // The explicit length keeps the leading NUL: built from the literal alone, the string would
    // end there and add nothing. The bytes also include 0xff, which is not valid UTF-8, so a tool
    // treating the backup as text would alter them.
    plain += std::string("\0\xff\x01", 3);
    std::string path = backup("b.age", plain, "Sommer2019!");
    auto r = import(path, "Sommer2019!");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps the binary bytes out of a failure message.
    EXPECT_TRUE(r.out == plain);
    EXPECT_EQ(r.err, "");
    // The array form takes the path first and the password second.
    auto array_form = trelvik::test::run_process({kTool}, "[" + json_text(path) + ", \"Sommer2019!\"]");
    EXPECT_TRUE(array_form.out == plain);

    // An empty backup is a success with no output, so only the exit code tells it from a refusal.
    auto empty = import(backup("e.age", "", "pw"), "pw");
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(LegacyImport, ReadsWhatAgeWroteWithAPassphrase) {
    // age encrypts in chunks of 64 KiB, so 100,000 bytes take two: 65,536 and 34,464.
    std::string plain(100000, 'k');
    trelvik::test::write_file(dir.file("plain"), plain);
    // age asks for the passphrase on a terminal, not on standard input, hence the prompts paired
    // with their answers.
    auto r = trelvik::test::run_on_terminal(
        {"age", "-p", "-o", dir.file("b.age"), dir.file("plain")},
        {{"Enter passphrase", "alte Sicherung"}, {"Confirm passphrase", "alte Sicherung"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto out = import(dir.file("b.age"), "alte Sicherung");
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(out.out == plain);
}

TEST_F(LegacyImport, FileChecks) {
    std::string path = backup("b.age", "data", "pw");
    // The link leads to a good backup and is tried with the right passphrase, so only its being a
    // link can cause the refusal.
    ASSERT_EQ(::symlink(path.c_str(), dir.file("link.age").c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        std::string err;
    };
    // The missing file is tried with an empty passphrase too. Expecting the open error there fixes
    // the order: the file is opened before the passphrase is judged.
    for (const auto& c : std::vector<Case>{
             {"symbolic link to a good backup", dir.file("link.age"), "pw", kBadFile},
             {"directory", dir.path(), "pw", kBadFile},
             {"device", "/dev/null", "pw", kBadFile},
             {"missing file before the empty passphrase", dir.file("none.age"), "",
              "failed to open backup file: No such file or directory\n"},
             {"empty passphrase", path, "", kBadFile},
         }) {
        SCOPED_TRACE(c.name);
        auto r = import(c.path, c.password);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Written by hand because json_text would double the backslash and leave no NUL after parsing.
    // Everything before the NUL names a good backup, so a path cut short at it would import
    // successfully.
    auto nul = trelvik::test::run_process({kTool}, "{\"path\":\"" + path + "\\u0000x\",\"password\":\"pw\"}");
    EXPECT_EQ(nul.exit_code, 1);
    EXPECT_EQ(nul.err, "failed to open backup file: file name contained a NUL byte\n");
}

TEST_F(LegacyImport, PassphraseLengthCountsBytes) {
    std::string longest(4096, 'p'), euro;
    // Far fewer than 4,096 characters but two bytes over that limit, so a count of characters
    // would let it through; 1,365 of them, 4,095 bytes, would still fit.
    for (int i = 0; i < 1366; ++i) euro += "\xE2\x82\xAC";  // 1,366 characters, 4,098 bytes
    EXPECT_EQ(import(backup("a.age", "ok", longest), longest).exit_code, 0);
    // The backup is made with the same overlong passphrase, so decryption would work and only the
    // length can be refused.
    EXPECT_EQ(import(backup("b.age", "ok", longest + "p"), longest + "p").err, kBadFile);
    EXPECT_EQ(import(backup("c.age", "ok", euro), euro).err, kBadFile);
}

TEST_F(LegacyImport, BackupSizeLimitAtItsBoundary) {
    // Find the plaintext size whose backup is exactly 25,000,000 bytes.
    SecureBytes probe;
    ASSERT_EQ(age::encrypt_with_passphrase(trelvik::secure::as_bytes("pw"), {}, probe, 4), age::Error::None);
    // The header's length does not depend on the plaintext, so an empty backup is enough to
    // measure it. The work factor is written in it as decimal digits, so the probe must use the
    // same factor, 4, as the backups below.
    std::size_t header = probe.size() - age::sealed_payload_size(0);
    // Too large as a first guess, since it leaves out the nonce and the 16-byte tag of each chunk;
    // the loop steps down until the whole file fits.
    std::size_t n = 25'000'000 - header;
    while (header + age::sealed_payload_size(n) > 25'000'000) --n;
    // Not every file size can be reached: a plaintext byte that opens a new chunk adds 17 bytes,
    // not 1. This makes sure the limit is met exactly.
    ASSERT_EQ(header + age::sealed_payload_size(n), 25'000'000u);
    auto r = import(backup("max.age", std::string(n, 'm'), "pw"), "pw");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.size(), n);
    // The extra byte must stay in the same chunk, so that the refused file is over the limit by a
    // single byte.
    ASSERT_EQ(header + age::sealed_payload_size(n + 1), 25'000'001u);
    EXPECT_EQ(import(backup("over.age", std::string(n + 1, 'm'), "pw"), "pw").err, kBadFile);
}

TEST_F(LegacyImport, WhatCannotBeDecrypted) {
    std::string path = backup("b.age", "data", "pw");
    std::string file = trelvik::test::read_file(path);
    // The same file claiming work factor 21: refused before scrypt would run with 2 GiB.
    std::string wf21 = file;
    // The passphrase line of the header ends in the work factor, so the first match is that field.
    // If the text were not found, replace would throw at npos rather than leave the file
    // unchanged.
    wf21.replace(wf21.find(" 4\n"), 3, " 21\n");
    trelvik::test::write_file(dir.file("wf21.age"), wf21);
    SecureBytes x25519;
    // The identity is dropped at once; what matters is a well-formed age file with no passphrase
    // entry.
    std::vector<age::X25519Recipient> r{age::X25519Identity::generate().recipient()};
    ASSERT_EQ(age::encrypt(r, trelvik::secure::as_bytes("data"), x25519), age::Error::None);
    trelvik::test::write_file(dir.file("x.age"), std::string(x25519.begin(), x25519.end()));
    // The last byte belongs to the authentication tag of the final chunk, so losing it must void
    // the whole backup, with no partial output.
    trelvik::test::write_file(dir.file("cut.age"), file.substr(0, file.size() - 1));
    trelvik::test::write_file(dir.file("text.txt"), "keine Sicherung");
    for (const auto& [name, p, password] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"wrong passphrase", path, "PW"},
             {"work factor 21", dir.file("wf21.age"), "pw"},
             {"encrypted to a key", dir.file("x.age"), "pw"},
             {"truncated", dir.file("cut.age"), "pw"},
             {"not age", dir.file("text.txt"), "pw"},
         }) {
        SCOPED_TRACE(name);
        auto out = import(p, password);
        EXPECT_EQ(out.exit_code, 1);
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(out.err, kCannotDecrypt);
    }
}

// With the refusal of 21 above, this sets the highest accepted factor at 20.
TEST_F(LegacyImport, WorkFactorTwentyIsAccepted) {
    // Made once by the age library at work factor 20 (1 GiB, seconds to make).
    auto r = import(std::string(TRELVIK_SOURCE_DIR) + "/tests/tools/legacy-import/fixtures/work-factor-20.age",
                    "Arbeitsfaktor 20");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "alte Sicherung\n");
}

TEST_F(LegacyImport, BadRequestsGiveTheReadersTextWithoutTheirBytes) {
    std::string path = backup("b.age", "data", "pw");
    // The password alone has 100,000 bytes, so a request cut at that size ends inside the string
    // and is no longer valid JSON.
    std::string cut = "{\"path\":\"" + path + "\",\"password\":\"" + std::string(100000, 'G') + "\"}";
    // Just the start of each message is compared. The rows put the marker word in a value, a
    // member name and trailing text, the places a parser's message might quote.
    for (const auto& [name, request, start] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"cut at 100,000 bytes", cut, "invalid JSON"},
             {"unknown member", "{\"path\":\"x\",\"password\":\"GEHEIM\",\"GEHEIM\":1}", "invalid JSON"},
             {"wrong type", "{\"path\":\"x\",\"password\":[\"GEHEIM\"]}", "invalid JSON"},
             {"repeated member", "{\"path\":\"x\",\"password\":\"GEHEIM\",\"password\":\"GEHEIM\"}", "invalid JSON"},
             {"trailing text", "[\"x\",\"GEHEIM\"] GEHEIM", "invalid JSON"},
             {"not UTF-8", "[\"x\",\"GEHEIM\xff\"]", "failed to read standard input"},
         }) {
        SCOPED_TRACE(name);
        auto r = trelvik::test::run_process({kTool}, request);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.starts_with(start)) << r.err;
        EXPECT_EQ(r.err.find("GEHEIM"), std::string::npos) << r.err;
        // The cut request holds a run of G instead of the marker word, so it needs its own search.
        EXPECT_EQ(r.err.find("GGG"), std::string::npos);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
}

}  // namespace
