// The age library against Debian's age and age-keygen, the reference
// implementation of the format: each reads what the other writes.
#include <gtest/gtest.h>

#include <sstream>

#include "lib/age/age.hpp"
#include "lib/age/primitives.hpp"
#include "lib/age/stream.hpp"
#include "tests/support/process.hpp"

namespace age = trelvik::age;
using trelvik::secure::SecureBytes;
using trelvik::test::run_on_terminal;
using trelvik::test::run_process;

using trelvik::secure::as_bytes;

namespace {

// Random bytes, not readable text: zero bytes may occur, so the result must be handled by its size
// and not as a C string.
std::string random_text(std::size_t n) {
    SecureBytes b(n);
    age::random_bytes(b);
    return std::string(b.begin(), b.end());
}

std::string text(const SecureBytes& b) { return std::string(b.begin(), b.end()); }

// GoogleTest builds a new fixture for each test, so each has its own folder and file names such as
// "theirs.txt" cannot clash between tests.
class AgePeer : public ::testing::Test {
protected:
    trelvik::test::TempDir dir;

    // A key made by age-keygen: its file and its identity line.
    std::string keygen(const std::string& name) {
        auto r = run_process({"age-keygen", "-o", dir.file(name)});
        // EXPECT and not ASSERT, because ASSERT macros return without a value and cannot be used
        // in a function that returns a string.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::istringstream lines(trelvik::test::read_file(dir.file(name)));
        for (std::string line; std::getline(lines, line);) {
            // The key file also holds comment lines; the first line with this prefix is the
            // identity.
            if (line.starts_with("AGE-SECRET-KEY-")) return line;
        }
        ADD_FAILURE() << "age-keygen wrote no identity";
        return {};
    }
};

TEST_F(AgePeer, OurRecipientOfAKeygenIdentityIsKeygens) {
    std::string identity = keygen("key.txt");
    auto parsed = age::X25519Identity::parse(identity);
    ASSERT_TRUE(parsed);
    auto r = run_process({"age-keygen", "-y", dir.file("key.txt")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // age-keygen ends its output with a line break, which text() does not add.
    EXPECT_EQ(parsed->recipient().text() + "\n", r.out);
}

TEST_F(AgePeer, AgeDecryptsWhatWeEncryptToOneAndToSixtyFourRecipients) {
    auto ours = age::X25519Identity::generate();
    auto our_text = ours.text();
    trelvik::test::write_file(dir.file("ours.txt"), std::string(our_text.begin(), our_text.end()) + "\n");
    auto theirs = age::X25519Identity::parse(keygen("theirs.txt"));
    ASSERT_TRUE(theirs);
    // Three full chunks and 123 bytes more, so the payload spans several chunks and ends in a
    // partial one.
    std::string plain = random_text(3 * age::kChunkSize + 123);

    std::vector<age::X25519Recipient> one{ours.recipient()};
    std::vector<age::X25519Recipient> many;
    for (int i = 0; i < 63; ++i) many.push_back(age::X25519Identity::generate().recipient());
    // 63 strangers and this one make 64. The key age will be given stands behind 37 others and
    // before 26, so age must look past recipients that do not match.
    many.insert(many.begin() + 37, theirs->recipient());
    for (auto* recipients : {&one, &many}) {
        SCOPED_TRACE(recipients->size());
        SecureBytes file;
        ASSERT_EQ(age::encrypt(*recipients, as_bytes(plain), file), age::Error::None);
        trelvik::test::write_file(dir.file("f.age"), std::string(file.begin(), file.end()));
        // The single-recipient file is opened with our identity, the other with the one from
        // age-keygen; our own key is not among the 64.
        std::string key = recipients == &one ? dir.file("ours.txt") : dir.file("theirs.txt");
        auto r = run_process({"age", "-d", "-i", key, dir.file("f.age")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole random content.
        EXPECT_TRUE(r.out == plain);
    }
}

TEST_F(AgePeer, WeDecryptWhatAgeEncryptsToOurRecipient) {
    auto ours = age::X25519Identity::generate();
    // The lengths cover an empty payload, a short one, exactly one full chunk, and two full chunks
    // with a rest of 9 bytes.
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, age::kChunkSize, 2 * age::kChunkSize + 9}) {
        SCOPED_TRACE(n);
        std::string plain = random_text(n);
        // Without a file argument age reads the plain text from standard input and writes the
        // encrypted file to standard output.
        auto r = run_process({"age", "-r", ours.recipient().text()}, plain);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        SecureBytes back;
        ASSERT_EQ(age::decrypt(ours, as_bytes(r.out), back), age::Error::None);
        EXPECT_TRUE(text(back) == plain);
    }
}

// The passphrase has letters outside ASCII, so both programs must derive the key from the same
// bytes of it.
TEST_F(AgePeer, PassphraseFilesGoBothWays) {
    std::string plain = random_text(age::kChunkSize + 1);
    trelvik::test::write_file(dir.file("plain"), plain);
    // age reads a passphrase only from a terminal.
    auto r = run_on_terminal({"age", "-p", "-o", dir.file("theirs.age"), dir.file("plain")},
                             {{"Enter passphrase", "Zwölf Boxkämpfer"}, {"Confirm passphrase", "Zwölf Boxkämpfer"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string theirs = trelvik::test::read_file(dir.file("theirs.age"));
    SecureBytes back;
    ASSERT_EQ(age::decrypt_with_passphrase(as_bytes("Zwölf Boxkämpfer"), as_bytes(theirs), back, 20), age::Error::None);
    EXPECT_TRUE(text(back) == plain);

    SecureBytes ours;
    ASSERT_EQ(age::encrypt_with_passphrase(as_bytes("Zwölf Boxkämpfer"), as_bytes(plain), ours, 12), age::Error::None);
    trelvik::test::write_file(dir.file("ours.age"), std::string(ours.begin(), ours.end()));
    // Decrypting asks for the passphrase once, with no confirmation, so one prompt is answered
    // here.
    r = run_on_terminal({"age", "-d", "-o", dir.file("back"), dir.file("ours.age")},
                        {{"Enter passphrase", "Zwölf Boxkämpfer"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(trelvik::test::read_file(dir.file("back")) == plain);
}

}  // namespace
