/*
 * Checks a tool that answers JSON requests to make age keys, encrypt and decrypt, and that refuses
 * bad input with one fixed German message per cause. Small helpers build request text, pass it to
 * the answering function in the same process and take the single value out of the answer; the age
 * library then opens or makes files independently of the tool. The later tests run the built
 * program as a child process, or call its entry function on real descriptors, to cover streams,
 * exit status and file input. Where a request has several faults, the expected message fixes which
 * check comes first.
 */
#include "tools/team-crypto/team_crypto.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "lib/age/age.hpp"
#include "lib/age/header.hpp"
#include "lib/base64/base64.hpp"
#include "tests/support/process.hpp"

namespace tc = trelvik::team_crypto;
namespace age = trelvik::age;
using trelvik::secure::SecureBytes;

namespace {

// The tests that start a process need this binary to be in the build directory already.
const std::string kTool = std::string(TRELVIK_BUILD_DIR) + "/qelt-team-crypto";

// Callers often pass a temporary string that is gone when the call returns, so the outcome must
// not point into the request.
tc::Outcome ask(const std::string& request) { return tc::answer_request(trelvik::secure::as_bytes(request)); }
// Copies by range, so zero bytes inside binary data survive and a comparison covers the full
// length.
std::string text(const SecureBytes& b) { return std::string(b.begin(), b.end()); }
std::string text(const tc::Block& b) { return std::string(b.begin(), b.end()); }
std::string b64(std::span<const std::uint8_t> data) { return trelvik::base64::encode(data); }
std::string b64(const std::string& s) { return b64(trelvik::secure::as_bytes(s)); }

// The member of a one-member answer {"name":"value"}.
std::string member(const std::string& answer, const std::string& name) {
    // For {"plaintext":"aGk="} the head is 14 characters and the answer 20, which leaves 20 - 14 -
    // 2 = 4 characters of value; the 2 is the closing quote and brace.
    std::string head = "{\"" + name + "\":\"";
    // An ASSERT cannot be used in a function that returns a value, so the code goes on after a
    // failure. Callers check for success first, because substr throws when the answer is shorter
    // than the head. Only 80 characters are printed, as answers can run to megabytes.
    EXPECT_TRUE(answer.starts_with(head) && answer.ends_with("\"}")) << answer.substr(0, 80);
    return answer.substr(head.size(), answer.size() - head.size() - 2);
}

// The recipient is derived from the identity by its initializer, so the identity must stay
// declared first: members are initialized in order of declaration.
struct Keys {
    age::X25519Identity identity = age::X25519Identity::generate();
    std::string recipient = identity.recipient().text();
    std::string identity_text() const { return text(identity.text()); }
};

// Values go in verbatim, without JSON escaping. Tests rely on this to send escapes such as \/ or
// \n, and entries that are no recipients. An empty vector gives "recipients":[].
std::string encrypt_request(const std::vector<std::string>& recipients, const std::string& plaintext_b64) {
    std::string list;
    for (const auto& r : recipients) list += (list.empty() ? "\"" : ",\"") + r + "\"";
    return R"({"operation":"encrypt","recipients":[)" + list + R"(],"plaintext":")" + plaintext_b64 + "\"}";
}
// The operation stands last here and first in the encrypt request, so the reader cannot depend on
// knowing the operation before it meets the other members.
std::string decrypt_request(const std::string& identity, const std::string& ciphertext_b64) {
    return R"({"ciphertext":")" + ciphertext_b64 + R"(","identity":")" + identity + R"(","operation":"decrypt"})";
}

TEST(TeamCrypto, IdentityAnswerIsAMatchingKeyPair) {
    auto o = ask(R"({"operation":"identity"})");
    ASSERT_TRUE(o.ok()) << o.message;
    std::smatch m;
    // The match results hold iterators into this string, so it must be a named variable that
    // outlives them; regex_match does not accept a temporary here.
    std::string answer = text(o.answer);
    ASSERT_TRUE(std::regex_match(
        answer, m, std::regex(R"re(\{"recipient":"(age1[a-z0-9]+)","identity":"(AGE-SECRET-KEY-1[A-Z0-9]+)"\})re")))
        << answer;
    auto id = age::X25519Identity::parse(m[2].str());
    ASSERT_TRUE(id);
    // Deriving the recipient again from the returned identity proves that the two belong together,
    // which the pattern alone cannot show.
    EXPECT_EQ(id->recipient().text(), m[1].str());
    EXPECT_TRUE(ask(R"(["identity"])").ok());
}

// The object form names its members; the array form gives the same values by position: operation,
// identity, ciphertext for decrypting and operation, recipients, plaintext for encrypting.
TEST(TeamCrypto, EncryptThenDecryptInBothRequestForms) {
    Keys k;
    // Empty, short with a multi-byte UTF-8 character, and long: 200,000 bytes are three age chunks
    // of 65,536 and 3,392 bytes more.
    for (std::string plain : {std::string(), std::string("Zugangsdaten für prod-db-01"), std::string(200000, 'x')}) {
        SCOPED_TRACE(plain.size());
        auto enc = ask(encrypt_request({k.recipient}, b64(plain)));
        ASSERT_TRUE(enc.ok()) << enc.message;
        std::string ciphertext = member(text(enc.answer), "ciphertext");
        auto dec = ask(decrypt_request(k.identity_text(), ciphertext));
        ASSERT_TRUE(dec.ok()) << dec.message;
        EXPECT_EQ(text(dec.answer), "{\"plaintext\":\"" + b64(plain) + "\"}");
        auto dec_array = ask("[\"decrypt\",\"" + k.identity_text() + "\",\"" + ciphertext + "\"]");
        EXPECT_EQ(text(dec_array.answer), text(dec.answer));
    }
    EXPECT_TRUE(ask("[\"encrypt\",[\"" + k.recipient + "\"],\"\"]").ok());
}

// The file is made a piece of eight chunks at a time from the plaintext decoded whole:
// sizes that end within a piece, on its end, on a chunk's end, past it; a plaintext whose
// Base64 carries escapes is decoded from where the request reader put it, a slice at a
// time. Every one must give a file that opens to the plaintext.
TEST(TeamCrypto, EncryptedFilesOpenToThePlaintext) {
    // As many keys as a request may have recipients. Cases take their recipients from the front of
    // this list, which the choice of the decrypting key below depends on.
    std::vector<Keys> keys(64);
    std::vector<std::string> all;
    for (const auto& k : keys) all.push_back(k.recipient);
    std::string slashes(3000, '\xFF');  // Base64 "////…"
    // JSON lets a slash be written as \/, so the value is unchanged, but the reader has to
    // unescape it and cannot use the request's bytes as they stand.
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '/' ? std::string("\\/") : std::string(1, c);
        return out;
    };
    const std::string escaped = escape(b64(slashes));
    // 3,500,000 bytes give 4,666,668 Base64 characters, of which 4,666,666 are slashes, so the
    // escaped text is 9,333,334 characters long.
    const std::string long_slashes(3'500'000, '\xFF');
    const std::string long_escaped = escape(b64(long_slashes));
    struct Case {
        const char* name;
        std::vector<std::string> recipients;
        std::string plaintext;
        std::string text;  // as it stands in the request
    };
    // The i * 7 part repeats after 256 bytes and would make all chunks of 65,536 bytes alike.
    // Adding i / 65536 shifts the values by one per chunk, so chunks that are swapped or repeated
    // change the result.
    auto bytes = [](std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 65536);
        return s;
    };
    // A piece is 8 * 65,536 = 524,288 bytes. 300,000 stays within the first, and 1,700,003 is
    // three pieces (1,572,864) plus 127,139 bytes, which are one whole chunk and a partial one.
    std::vector<Case> cases = {
        {"within one piece", {all[0]}, bytes(300000), b64(bytes(300000))},
        {"one whole piece", {all[0]}, bytes(8 * 65536), b64(bytes(8 * 65536))},
        {"a byte into the second piece", {all[0]}, bytes(8 * 65536 + 1), b64(bytes(8 * 65536 + 1))},
        {"whole chunks past a piece", {all[0]}, bytes(10 * 65536), b64(bytes(10 * 65536))},
        {"three pieces and a part", {all[0], all[1], all[2]}, bytes(1'700'003), b64(bytes(1'700'003))},
        {"small, 64 recipients", all, "abc", b64("abc")},
        {"empty, 64 recipients", all, "", ""},
        {"escaped slashes", {all[0], all[1]}, slashes, escaped},
        {"escaped slashes, a text of several slices", {all[0]}, long_slashes, long_escaped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto enc = ask(encrypt_request(c.recipients, c.text));
        ASSERT_TRUE(enc.ok()) << enc.message;
        auto file = trelvik::base64::decode(member(text(enc.answer), "ciphertext"));
        ASSERT_TRUE(file);
        // The length is compared with the library's own formula, so missing or surplus bytes are
        // caught apart from whether the file opens.
        EXPECT_EQ(file->size(), age::encrypted_size(c.recipients.size(), c.plaintext.size()));
        SecureBytes plain;
        // Opens with the key of the last recipient in the case: index 63 for 64 recipients. A case
        // without recipients would make the index wrap around.
        ASSERT_EQ(age::decrypt(keys[c.recipients.size() - 1].identity, *file, plain), age::Error::None);
        EXPECT_EQ(text(plain), c.plaintext);
    }
}

TEST(TeamCrypto, RequestsThatAreNotARequest) {
    Keys k;
    // Covers empty input, a wrong top-level type, unknown, repeated and missing members, text
    // after the end, wrong types and surplus array elements. Names are case-sensitive, and a
    // repeated member is refused even when both values agree.
    for (const std::string& request : {
             std::string(""),
             std::string("null"),
             std::string(R"({"operation":"identity","x":1})"),
             std::string(R"({"operation":"identity"} x)"),
             std::string(R"({"operation":"identity","operation":"identity"})"),
             std::string(R"({"operation":"sign"})"),
             std::string(R"({"Operation":"identity"})"),
             std::string(R"({"operation":"encrypt","plaintext":""})"),
             std::string(R"({"operation":"encrypt","recipients":"age1x","plaintext":""})"),
             std::string(R"({"operation":"encrypt","recipients":[1],"plaintext":""})"),
             std::string(R"({"operation":"decrypt","identity":"x","ciphertext":"","ciphertext":""})"),
             std::string(R"(["identity",1])"),
             std::string("[\"encrypt\",[],\"\",\"\"]"),
         }) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(request).message, "Ungültiges Anfrageformat.");
    }
}

TEST(TeamCrypto, EncryptChecksInTheirOrder) {
    Keys k, other;
    std::vector<std::string> many;
    // All 65 keys are different, so the only thing wrong with that list is its length and no
    // repeat can be reported instead.
    for (int i = 0; i < 65; ++i) many.push_back(age::X25519Identity::generate().recipient().text());
    std::vector<std::string> sixty_four(many.begin(), many.begin() + 64);
    const std::string count = "Ein bis 64 Empfänger und ein begrenzter Datenbestand sind erforderlich.";
    // Escaped, so decoded from the request reader's copy a slice at a time.
    std::string late_foreign;
    for (char c : b64(std::string(3'500'000, '\xFF')))
        late_foreign += c == '/' ? std::string("\\/") : std::string(1, c);
    // The last character is the padding sign, since 3,500,000 leaves a remainder of 2 when divided
    // by 3. Replacing it keeps the length a multiple of four, so only the foreign character is at
    // fault.
    late_foreign.back() = '*';
    struct Case {
        const char* name;
        std::vector<std::string> recipients;
        std::string plaintext;
        std::string message;  // empty: success
    };
    // Base64 is checked before the number of recipients, and entries are then judged in order, so
    // {"x", "x"} is invalid before it is a repeat. In "aGl=" the l is 100101 in binary and its two
    // lowest bits fall outside the data; they must be zero, as in "aGk=".
    std::vector<Case> cases = {
        {"64 recipients", sixty_four, "aGk=", ""},
        {"65 recipients", many, "aGk=", count},
        {"no recipient", {}, "aGk=", count},
        {"bad Base64 before the count", {}, "aGk", "Ungültige Base64-Daten."},
        {"first bad entry decides", {"x", "x"}, "", "Ungültiger öffentlicher age-Empfänger."},
        {"repeat", {k.recipient, other.recipient, k.recipient}, "", "Empfänger darf nur einmal vorkommen."},
        {"repeat before a later bad entry",
         {k.recipient, k.recipient, "x"},
         "",
         "Empfänger darf nur einmal vorkommen."},
        {"identity as recipient", {k.identity_text()}, "", "Ungültiger öffentlicher age-Empfänger."},
        {"no padding", {k.recipient}, "aGk", "Ungültige Base64-Daten."},
        {"line break", {k.recipient}, "aGVs\\nbG8=", "Ungültige Base64-Daten."},
        {"trailing bits", {k.recipient}, "aGl=", "Ungültige Base64-Daten."},
        {"URL alphabet", {k.recipient}, "-_-_", "Ungültige Base64-Daten."},
        {"foreign character in the last of several slices", {k.recipient}, late_foreign, "Ungültige Base64-Daten."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = ask(encrypt_request(c.recipients, c.plaintext));
        // A success has an empty message, so one comparison serves both outcomes.
        EXPECT_EQ(o.message, c.message);
    }
}

TEST(TeamCrypto, DecryptChecksInTheirOrder) {
    Keys k, other;
    SecureBytes file;
    std::vector<age::X25519Recipient> to_k{k.identity.recipient()};
    ASSERT_EQ(age::encrypt(to_k, trelvik::secure::as_bytes("geheim"), file), age::Error::None);
    std::string good = b64(file);
    SecureBytes tampered = file;
    // The changed bit lies in the 16-byte authentication tag that ends the payload. The header
    // still reads, and the failure appears only when the payload is opened.
    tampered[tampered.size() - 3] ^= 1;
    SecureBytes passphrase_file;
    ASSERT_EQ(age::encrypt_with_passphrase(trelvik::secure::as_bytes("pw"), trelvik::secure::as_bytes("x"),
                                           passphrase_file, 2),
              age::Error::None);
    // The armored form is text around Base64. The request's own Base64 decodes without fault, but
    // the result does not begin like a binary age file and is refused as one.
    const std::string armored = "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n";
    // The file cut off after its header, and inside the payload's 16-byte nonce: the
    // header reads, so the damage is the payload's.
    age::Header header;
    ASSERT_TRUE(age::parse_header(file, header));
    // Keeps the first bytes and encodes them anew, so the Base64 is valid whatever the length and
    // the fault lies in the file alone.
    auto cut = [&](std::size_t keep) { return b64(std::span<const std::uint8_t>(file.data(), keep)); };
    const std::string header_only = cut(header.payload_start);
    const std::string inside_nonce = cut(header.payload_start + 7);
    // One message stands for a wrong key and for a damaged payload, so the answer does not tell
    // the two apart.
    const std::string no_access = "Keine Freigabe für diese Identität oder Datenbestand beschädigt.";
    struct Case {
        const char* name;
        std::string identity;
        std::string ciphertext;
        std::string message;
    };
    // The order is Base64, identity, header, then access: "AAA" with the bad identity "x" reports
    // the Base64. Dropping four characters from the good text removes one whole group, so it still
    // decodes and the loss shows only in the payload.
    std::vector<Case> cases = {
        {"bad Base64 before the identity", "x", "AAA", "Ungültige Base64-Daten."},
        {"bad identity", "x", good, "Ungültige age-Identität."},
        {"recipient as identity", k.recipient, good, "Ungültige age-Identität."},
        {"lower-case identity",
         [&] {
             auto t = k.identity_text();
             // The cast matters because tolower is undefined for negative values other than EOF,
             // which a signed char can hold.
             for (auto& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
             return t;
         }(),
         good, "Ungültige age-Identität."},
        {"armored file", k.identity_text(), b64(armored), "Verschlüsselter Datenbestand ist ungültig."},
        {"random bytes", k.identity_text(), b64(std::string(300, '\x7f')),
         "Verschlüsselter Datenbestand ist ungültig."},
        {"empty file", k.identity_text(), "", "Verschlüsselter Datenbestand ist ungültig."},
        {"another identity", other.identity_text(), good, no_access},
        {"a passphrase file", k.identity_text(), b64(passphrase_file), no_access},
        {"damaged payload", k.identity_text(), b64(tampered), no_access},
        {"truncated", k.identity_text(), good.substr(0, good.size() - 4), no_access},
        {"cut inside the nonce", k.identity_text(), inside_nonce, no_access},
        {"cut after the header", k.identity_text(), header_only, no_access},
        {"cut inside the nonce, another identity", other.identity_text(), inside_nonce, no_access},
        {"header cut short", k.identity_text(), cut(header.payload_start - 5),
         "Verschlüsselter Datenbestand ist ungültig."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(decrypt_request(c.identity, c.ciphertext)).message, c.message);
    }
}

TEST(TeamCrypto, SizeLimitsAtTheirBoundaries) {
    Keys k;
    const std::string data_limit = "Daten überschreiten das Größenlimit.";
    // 53,333,336 characters are decoded (a foreign character shows it), one more is refused unread.
    std::string at_limit(tc::kMaxPlaintextText, 'A');
    EXPECT_EQ(ask(encrypt_request({k.recipient}, at_limit)).message, data_limit);  // decodes to 40,000,002 bytes
    // Same length, other message: the text was decoded, so the refusal above came from the decoded
    // size and not from the number of characters.
    at_limit.back() = '!';
    EXPECT_EQ(ask(encrypt_request({k.recipient}, at_limit)).message, "Ungültige Base64-Daten.");
    EXPECT_EQ(ask(encrypt_request({k.recipient}, std::string(tc::kMaxPlaintextText + 1, '!'))).message, data_limit);

    std::string big(tc::kMaxPlaintext, 'z');
    auto enc = ask(encrypt_request({k.recipient}, b64(big)));
    ASSERT_TRUE(enc.ok()) << enc.message;
    std::string ciphertext = member(text(enc.answer), "ciphertext");
    auto dec = ask(decrypt_request(k.identity_text(), ciphertext));
    ASSERT_TRUE(dec.ok()) << dec.message;
    // Base64 writes four characters for each started group of three bytes: 40,000,000 bytes make
    // 13,333,334 groups and 53,333,336 characters.
    EXPECT_EQ(member(text(dec.answer), "plaintext").size(), tc::kMaxPlaintextText);

    // A payload one byte over the limit, written by the library directly.
    SecureBytes file;
    std::vector<age::X25519Recipient> to_k{k.identity.recipient()};
    // The tool would refuse to encrypt this, so the library makes the file. It shows that
    // decrypting checks the plaintext size itself and does not rely on the limit for the
    // ciphertext text.
    big.push_back('z');
    ASSERT_EQ(age::encrypt(to_k, trelvik::secure::as_bytes(big), file), age::Error::None);
    EXPECT_EQ(ask(decrypt_request(k.identity_text(), b64(file))).message, "Entschlüsselter Datenbestand ist zu groß.");

    std::string over_file(tc::kMaxCiphertextText, 'A');  // decodes to 41,000,001 bytes
    EXPECT_EQ(ask(decrypt_request(k.identity_text(), over_file)).message, data_limit);
    // With one character more, the foreign characters go unreported, so the length is checked
    // before decoding.
    EXPECT_EQ(ask(decrypt_request(k.identity_text(), std::string(tc::kMaxCiphertextText + 1, '!'))).message,
              data_limit);
}

// The real program: its streams, its exit status and the request size limit.
TEST(TeamCryptoProgram, StreamsExitStatusAndRequestLimit) {
    auto ok = trelvik::test::run_process({kTool}, R"({"operation":"identity"})");
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_TRUE(ok.out.starts_with("{\"recipient\":\"age1") && ok.out.ends_with("\"}")) << ok.out;
    EXPECT_EQ(ok.err, "");

    // Exactly 56,000,000 bytes (the request and white space) are read and parsed; one more byte is refused.
    std::string request = R"({"operation":"identity"})";
    // JSON allows white space after the value, so padding brings the request to the exact limit
    // without changing its meaning.
    request.resize(tc::kMaxRequest, ' ');
    auto at_limit = trelvik::test::run_process({kTool}, request);
    EXPECT_EQ(at_limit.exit_code, 0) << at_limit.err;
    request.push_back(' ');
    auto over = trelvik::test::run_process({kTool}, request);
    EXPECT_EQ(over.exit_code, 1);
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(over.err, "Anfrage überschreitet das Größenlimit.\n");

    // A request whose secret is refused: the message never carries its bytes.
    auto bad = trelvik::test::run_process(
        {kTool}, R"({"operation":"decrypt","identity":"GEHEIM-4711","ciphertext":"","x":"GEHEIM-4711"})");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "Ungültiges Anfrageformat.\n");

    // With sh -c the first argument after the script becomes $0, here the tool. Writes to
    // /dev/full fail for lack of space, and exec makes the exit status the tool's own.
    auto full =
        trelvik::test::run_process({"sh", "-c", "exec \"$0\" > /dev/full", kTool}, R"({"operation":"identity"})");
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "Antwort konnte nicht geschrieben werden.\n");
}

// Needs the age command in the search path. Files go in both directions, so a mistake that the
// tool makes alike in writing and reading would still show.
TEST(TeamCryptoProgram, AgeReadsOurFilesAndWeReadAges) {
    trelvik::test::TempDir dir;
    auto keys = trelvik::test::run_process({kTool}, R"(["identity"])");
    std::smatch m;
    // The matches point into keys.out, so keys must stay alive and unchanged for as long as m is
    // used below.
    ASSERT_TRUE(std::regex_match(keys.out, m, std::regex(R"re(\{"recipient":"([^"]+)","identity":"([^"]+)"\})re")));
    trelvik::test::write_file(dir.file("key.txt"), m[2].str() + "\n");
    // With the four bytes added next, the plaintext is 70,004 bytes and crosses the chunk border
    // at 65,536.
    std::string plain(70000, 'q');
    plain += "Ende";

    auto enc = trelvik::test::run_process({kTool}, encrypt_request({m[1].str()}, b64(plain)));
    ASSERT_EQ(enc.exit_code, 0) << enc.err;
    auto file = trelvik::base64::decode(member(enc.out, "ciphertext"));
    ASSERT_TRUE(file);
    trelvik::test::write_file(dir.file("f.age"), text(*file));
    auto age_dec = trelvik::test::run_process({"age", "-d", "-i", dir.file("key.txt"), dir.file("f.age")});
    ASSERT_EQ(age_dec.exit_code, 0) << age_dec.err;
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(age_dec.out == plain);

    auto age_enc = trelvik::test::run_process({"age", "-r", m[1].str()}, plain);
    ASSERT_EQ(age_enc.exit_code, 0) << age_enc.err;
    auto dec = trelvik::test::run_process({kTool}, decrypt_request(m[2].str(), b64(age_enc.out)));
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_EQ(dec.out, "{\"plaintext\":\"" + b64(plain) + "\"}");

    // A request in a regular file is mapped from where its descriptor stands; through a
    // pipe it is read. Both answer alike.
    trelvik::test::write_file(dir.file("request.json"), decrypt_request(m[2].str(), b64(age_enc.out)));
    auto from_file = trelvik::test::run_process({"sh", "-c", "exec \"$0\" < \"$1\"", kTool, dir.file("request.json")});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(from_file.out, dec.out);
    trelvik::test::write_file(dir.file("after.json"),
                              std::string(5000, '#') + "\n" + decrypt_request(m[2].str(), b64(age_enc.out)));
    // The shell's read takes the first line and leaves the shared descriptor at offset 5,001. With
    // pages of 4,096 bytes that is 905 bytes into the second page, while mmap accepts only
    // page-aligned offsets.
    auto after_line = trelvik::test::run_process(
        {"sh", "-c", "{ read -r skipped; exec \"$0\"; } < \"$1\"", kTool, dir.file("after.json")});
    ASSERT_EQ(after_line.exit_code, 0) << after_line.err;
    EXPECT_EQ(after_line.out, dec.out);
    // Texts of several slices, one of them with escapes, which the request reader
    // unescapes into memory of its own.
    const std::string large(4'500'000, 'g'), slashes(3'500'000, '\xFF');
    const std::string enc_large = encrypt_request({m[1].str()}, b64(large));
    std::string escaped;
    for (char c : b64(slashes)) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    trelvik::test::write_file(dir.file("enc.json"), enc_large);
    trelvik::test::write_file(dir.file("escaped.json"), encrypt_request({m[1].str()}, escaped));
    // The first command hands the tool a regular file, the second a pipe. A pipeline's status is
    // that of its last command, so the exit code is the tool's in both.
    for (const char* how : {"exec \"$0\" < \"$1\"", "cat \"$1\" | \"$0\""}) {
        for (const auto& [request, plain] : {std::pair{std::string("enc.json"), large}, {"escaped.json", slashes}}) {
            SCOPED_TRACE(std::string(how) + " " + request);
            auto out = trelvik::test::run_process({"sh", "-c", how, kTool, dir.file(request)});
            ASSERT_EQ(out.exit_code, 0) << out.err;
            auto sealed = trelvik::base64::decode(member(out.out, "ciphertext"));
            ASSERT_TRUE(sealed);
            SecureBytes opened;
            ASSERT_EQ(age::decrypt(*age::X25519Identity::parse(m[2].str()), *sealed, opened), age::Error::None);
            EXPECT_TRUE(text(opened) == plain);
        }
    }
    // A foreign character at the end of a long Base64 text: refused before anything is
    // sent, read from a file or a pipe.
    std::string bad = enc_large;
    // The request ends in a quote and a brace, so this is the last Base64 character but one.
    // 4,500,000 bytes divide by three, so there is no padding there.
    bad[bad.size() - 4] = '*';
    trelvik::test::write_file(dir.file("bad.json"), bad);
    for (const char* how : {"exec \"$0\" < \"$1\"", "cat \"$1\" | \"$0\""}) {
        SCOPED_TRACE(how);
        auto refused = trelvik::test::run_process({"sh", "-c", how, kTool, dir.file("bad.json")});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "Ungültige Base64-Daten.\n");
    }
}

// The caller cuts the request's file short while it is mapped, once it is parsed and
// before its data is read: the program answers with a read error and sends nothing,
// wherever the cut falls.
TEST(TeamCryptoProgram, ARequestFileCutShortGivesAReadErrorAndNoAnswer) {
    trelvik::test::TempDir dir;
    Keys k;
    const std::string encrypt = encrypt_request({k.recipient}, b64(std::string(1'500'000, 'c')));
    SecureBytes file;
    std::vector<age::X25519Recipient> to_k{k.identity.recipient()};
    ASSERT_EQ(age::encrypt(to_k, trelvik::secure::as_bytes(std::string(300'000, 'd')), file), age::Error::None);
    const std::string decrypt = decrypt_request(k.identity_text(), b64(file));
    struct Case {
        const char* name;
        std::string request;
        std::size_t keep;
    };
    // A cut within the last page causes no fault on access, because the system fills the rest of
    // that page with zeros. The program must therefore notice the new size as well, even if only
    // the closing brace is gone.
    const std::vector<Case> cases = {
        {"encrypt, cut in its text", encrypt, encrypt.size() / 2},
        {"encrypt, cut a byte short", encrypt, encrypt.size() - 1},
        {"encrypt, cut inside its last page", encrypt, encrypt.size() - 100},
        {"encrypt, cut to nothing", encrypt, 0},
        {"decrypt, cut in its text", decrypt, decrypt.size() / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trelvik::test::write_file(dir.file("request.json"), c.request);
        const int in = ::open(dir.file("request.json").c_str(), O_RDONLY | O_CLOEXEC);
        // The request is open for reading only and ftruncate needs a writable descriptor, so a
        // second one on the same file does the cutting.
        const int writer = ::open(dir.file("request.json").c_str(), O_WRONLY | O_CLOEXEC);
        const int out = ::open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(dir.file("err").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_TRUE(in >= 0 && writer >= 0 && out >= 0 && err >= 0);
        // Becomes true only if the callback ran and the file was really shortened; without it, a
        // read error from another cause could pass for the expected one.
        bool cut = false;
        const int status =
            tc::run_team_crypto(in, out, err, [&] { cut = ::ftruncate(writer, static_cast<off_t>(c.keep)) == 0; });
        for (int fd : {in, writer, out, err}) ::close(fd);
        EXPECT_TRUE(cut);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(trelvik::test::read_file(dir.file("out")), "");
        EXPECT_EQ(trelvik::test::read_file(dir.file("err")), "Anfrage konnte nicht gelesen werden.\n");
    }
}

}  // namespace
