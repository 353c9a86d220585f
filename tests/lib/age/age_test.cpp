// The age library's in-process API: round trips across chunk boundaries, the
// failure of each damaged file, and its limits at their boundaries.
#include "lib/age/age.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "lib/age/header.hpp"
#include "lib/age/primitives.hpp"
#include "lib/age/stream.hpp"
#include "lib/base64/base64.hpp"

namespace age = trelvik::age;
using trelvik::secure::SecureBytes;

using trelvik::secure::as_bytes;

namespace {

// Test bytes that depend on their position: the low eight bits of i * 7 plus the number of the
// 256-byte block. Without the second term the sequence would repeat every 256 bytes; with it, byte
// 0 is 0 and byte 256 is 1, so data shifted by a block does not compare equal.
SecureBytes pattern(std::size_t n) {
    SecureBytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return b;
}

TEST(AgeRoundTrip, EveryChunkBoundaryDecryptsToTheSameBytes) {
    auto identity = age::X25519Identity::generate();
    std::vector<age::X25519Recipient> recipients{identity.recipient()};
    // Empty, a single byte, one byte either side of a full chunk, exact multiples, and several
    // chunks with a short rest. Exact multiples matter because the last chunk is then full and no
    // empty one may follow it.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, age::kChunkSize - 1, age::kChunkSize, age::kChunkSize + 1,
                          2 * age::kChunkSize, 3 * age::kChunkSize + 17}) {
        SCOPED_TRACE(n);
        SecureBytes plain = pattern(n), file, back;
        ASSERT_EQ(age::encrypt(recipients, plain, file), age::Error::None);
        // encrypted_size must predict the length exactly, header included.
        EXPECT_EQ(file.size(), age::encrypted_size(recipients, n));
        ASSERT_EQ(age::decrypt(identity, file, back), age::Error::None);
        EXPECT_EQ(back, plain);
    }
}

// The file in parts, its plaintext handed over a piece at a time, opens like a whole
// one; a piece that is not a run of the payload's chunks is refused.
TEST(AgeRoundTrip, AFileSealedInPiecesOpens) {
    auto identity = age::X25519Identity::generate();
    std::vector<age::X25519Recipient> recipients{identity.recipient()};
    const std::size_t k = age::kChunkSize;
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, k, 3 * k, 3 * k + 17}) {
        SCOPED_TRACE(n);
        SecureBytes plain = pattern(n), back;
        // The total length is given up front, so the number of chunks, and with it which one is
        // last, is settled before any data is sealed.
        age::PartedEncryption parted(recipients, n);
        SecureBytes file(parted.head().begin(), parted.head().end());
        // Two chunks a piece, the last piece whatever is left.
        for (std::size_t chunk = 0; chunk < parted.chunks(); chunk += 2) {
            // For n = 3k + 17 there are four chunks: the first round takes 2k bytes from 0, the
            // second min(2k, k + 17) = k + 17 bytes from 2k. For n = 0 there is still one chunk to
            // seal, with an empty piece.
            const std::size_t from = chunk * k, size = std::min(2 * k, n - from);
            // Room for two full chunks with a tag each; seal returns how many bytes it wrote, and
            // the resize trims a shorter last piece to that.
            SecureBytes sealed(2 * (k + age::kTagSize));
            sealed.resize(parted.seal(chunk, std::span<const std::uint8_t>(plain).subspan(from, size), sealed.data()));
            file.insert(file.end(), sealed.begin(), sealed.end());
        }
        EXPECT_EQ(file.size(), age::encrypted_size(recipients, n));
        ASSERT_EQ(age::decrypt(identity, file, back), age::Error::None);
        EXPECT_EQ(back, plain);
    }
    // Four chunks, numbered 0 to 3, the last one 17 bytes long.
    age::PartedEncryption parted(recipients, 3 * k + 17);
    // The output has room for all four chunks, so a refusal below can only come from the piece
    // itself.
    SecureBytes plain = pattern(3 * k + 17), out(4 * (k + age::kTagSize));
    const std::span<const std::uint8_t> all(plain);
    struct Refused {
        const char* what;
        std::size_t first;
        std::span<const std::uint8_t> piece;
    };
    // A piece must consist of whole chunks unless it reaches the end of the payload: k - 1 bytes
    // at chunk 0 do not, nor do 16 of the last chunk's 17 bytes. Chunk 4 does not exist, and an
    // empty piece is accepted only for an empty payload, as in the n = 0 round above.
    for (const auto& r : {Refused{"a chunk cut short", 0, all.first(k - 1)},
                          Refused{"the last chunk cut short", 3, all.subspan(3 * k, 16)},
                          Refused{"past the last chunk", 4, all.first(1)}, Refused{"nothing", 1, {}}}) {
        SCOPED_TRACE(r.what);
        EXPECT_THROW(parted.seal(r.first, r.piece, out.data()), std::out_of_range);
    }
}

TEST(AgeRoundTrip, EachOfSixtyFourRecipientsCanDecrypt) {
    std::vector<age::X25519Identity> identities;
    std::vector<age::X25519Recipient> recipients;
    for (int i = 0; i < 64; ++i) {
        // identities[i] and recipients[i] stay a pair, which the index loop below relies on.
        identities.push_back(age::X25519Identity::generate());
        recipients.push_back(identities.back().recipient());
    }
    SecureBytes plain = pattern(1000), file;
    ASSERT_EQ(age::encrypt(recipients, plain, file), age::Error::None);
    EXPECT_EQ(file.size(), age::encrypted_size(recipients, plain.size()));
    // The first, a middle and the last recipient, so a reader that tries only the first stanza
    // would fail here.
    for (int i : {0, 31, 63}) {
        SecureBytes back;
        ASSERT_EQ(age::decrypt(identities[i], file, back), age::Error::None);
        EXPECT_EQ(back, plain);
    }
    SecureBytes none;
    EXPECT_EQ(age::encrypt(std::span<const age::X25519Recipient>{}, plain, none), age::Error::NoRecipients);
}

TEST(AgeLimits, PlaintextLimitAtItsBoundary) {
    auto identity = age::X25519Identity::generate();
    std::vector<age::X25519Recipient> recipients{identity.recipient()};
    const std::size_t n = 2 * age::kChunkSize + 5;
    SecureBytes file, back;
    ASSERT_EQ(age::encrypt(recipients, pattern(n), file), age::Error::None);
    // The limit is inclusive: a plaintext of exactly n bytes passes, and a limit one byte lower is
    // refused.
    EXPECT_EQ(age::decrypt(identity, file, back, n), age::Error::None);
    EXPECT_EQ(age::decrypt(identity, file, back, n - 1), age::Error::TooLarge);
    // back still held the plaintext of the successful call before, so this shows that a refused
    // decrypt also clears its output.
    EXPECT_TRUE(back.empty());
}

TEST(AgePassphrase, WorkFactorLimitAndWrongKeys) {
    SecureBytes plain = pattern(100), file, back;
    // The last argument is the scrypt work factor, a power of two: 10 means 1024 iterations, which
    // keeps the test quick. When decrypting, the same position holds the highest factor the reader
    // accepts.
    ASSERT_EQ(age::encrypt_with_passphrase(as_bytes("correct horse"), plain, file, 10), age::Error::None);
    EXPECT_EQ(age::decrypt_with_passphrase(as_bytes("correct horse"), file, back, 10), age::Error::None);
    EXPECT_EQ(back, plain);
    // The passphrase is right, but the file's factor 10 exceeds the limit of 9, so the stanza is
    // refused and not reported as a wrong key.
    EXPECT_EQ(age::decrypt_with_passphrase(as_bytes("correct horse"), file, back, 9), age::Error::InvalidStanza);
    EXPECT_EQ(age::decrypt_with_passphrase(as_bytes("correct hors"), file, back, 10), age::Error::NoMatch);
    // A key of the wrong kind gives the same result as a wrong passphrase, here and in the
    // opposite direction below.
    EXPECT_EQ(age::decrypt(age::X25519Identity::generate(), file, back), age::Error::NoMatch);

    auto identity = age::X25519Identity::generate();
    std::vector<age::X25519Recipient> recipients{identity.recipient()};
    ASSERT_EQ(age::encrypt(recipients, plain, file), age::Error::None);
    EXPECT_EQ(age::decrypt_with_passphrase(as_bytes("correct horse"), file, back, 10), age::Error::NoMatch);
}

// The work factor a reader checks before it derives anything, as the stanza writes it.
TEST(AgePassphrase, WorkFactorOfAStanza) {
    // Zero means that no usable factor was found. Only one or two plain digits count: a leading
    // zero, a sign, a third digit, a missing argument or another stanza type all give 0.
    struct Case {
        std::string type;
        std::vector<std::string> args;
        int expect;
    } cases[] = {
        {"scrypt", {"c2FsdA", "22"}, 22}, {"scrypt", {"c2FsdA", "9"}, 9},   {"scrypt", {"c2FsdA", "09"}, 0},
        {"scrypt", {"c2FsdA", "+9"}, 0},  {"scrypt", {"c2FsdA", "100"}, 0}, {"scrypt", {"c2FsdA"}, 0},
        {"X25519", {"c2FsdA", "22"}, 0},
    };
    for (const auto& c : cases) {
        age::Stanza stanza;
        stanza.type = c.type;
        stanza.args = c.args;
        EXPECT_EQ(age::work_factor_of(stanza), c.expect) << c.type << " " << c.args.back();
    }
}

// Builds a file by hand with a known file key, so that payloads no writer would
// produce (an empty chunk after data, a missing last chunk) can be tried.
struct Crafted {
    age::X25519Identity identity = age::X25519Identity::generate();
    age::FileKey file_key;
    std::string header;
    std::array<std::uint8_t, 16> nonce{};

    // The MAC is computed over the header up to and including "---", so it must be taken before
    // the space, the encoded MAC and the newline are appended.
    Crafted() {
        age::random_bytes(std::span<std::uint8_t>(file_key.data(), 16));
        std::vector<age::Stanza> stanzas{identity.recipient().wrap(file_key)};
        header = age::header_without_mac(stanzas);
        auto mac = age::header_mac(file_key.span(), as_bytes(header));
        header += " " + trelvik::base64::encode(mac, trelvik::base64::Padding::unpadded) + "\n";
    }

    // chunks: plaintext sizes, each sealed with the last flag as given.
    SecureBytes file(const std::vector<std::pair<std::size_t, bool>>& chunks) {
        trelvik::secure::SecretArray<32> key;
        // The payload key comes from the file key and the nonce, so the nonce must also be written
        // to the file, right after the header, for a reader to derive the same key.
        age::hkdf_sha256(file_key.span(), nonce, "payload", std::span<std::uint8_t>(key.data(), 32));
        age::ChaChaPoly aead(key.span());
        SecureBytes out(header.begin(), header.end());
        out.insert(out.end(), nonce.begin(), nonce.end());
        std::uint64_t counter = 0;
        for (auto [size, last] : chunks) {
            std::array<std::uint8_t, 12> n{};
            // The counter goes big-endian into bytes 3 to 10, the lowest byte at index 10, and
            // byte 11 carries the last flag. Chunk 258 thus has n[9] = 1 and n[10] = 2. As the
            // flag is part of the nonce, a chunk sealed with the wrong one does not authenticate.
            for (int i = 0; i < 8; ++i) n[10 - i] = std::uint8_t(counter >> (8 * i));
            n[11] = last ? 1 : 0;
            ++counter;
            SecureBytes plain = pattern(size);
            // The offset is kept, not a pointer, because the resize may move the buffer. The 16
            // extra bytes take the tag.
            std::size_t at = out.size();
            out.resize(at + size + 16);
            aead.seal(n, plain, out.data() + at);
        }
        return out;
    }
};

TEST(AgeDamage, EachDamagedFileFailsInItsOwnWay) {
    Crafted c;
    const std::size_t full = age::kChunkSize;
    struct Case {
        const char* name;
        // Builds the file from the shared Crafted, so the cases differ only in their payload or in
        // the damage done to the finished bytes.
        std::function<SecureBytes(Crafted&)> make;
        age::Error expected;
    };
    std::vector<Case> cases = {
        {"one chunk",
         [&](Crafted& k) {
             return k.file({{10, true}});
         },
         age::Error::None},
        {"empty payload",
         [&](Crafted& k) {
             return k.file({{0, true}});
         },
         age::Error::None},
        {"full chunk then short last",
         [&](Crafted& k) {
             return k.file({{full, false}, {3, true}});
         },
         age::Error::None},
        {"empty last chunk after data",
         [&](Crafted& k) {
             // An empty chunk is valid only as the sole chunk, as in "empty payload"; after data,
             // the full chunk itself should have been the last.
             return k.file({{full, false}, {0, true}});
         },
         age::Error::Payload},
        {"no last chunk",
         [&](Crafted& k) {
             // The only chunk is intact but not flagged as last, which is how a file cut off at a
             // chunk boundary looks.
             return k.file({{full, false}});
         },
         age::Error::Payload},
        {"two last chunks",
         [&](Crafted& k) {
             return k.file({{full, true}, {3, true}});
         },
         age::Error::Payload},
        {"no chunks", [&](Crafted& k) { return k.file({}); }, age::Error::Payload},
        {"trailing byte",
         [&](Crafted& k) {
             auto f = k.file({{10, true}});
             f.push_back(0);
             return f;
         },
         age::Error::Payload},
        {"truncated",
         [&](Crafted& k) {
             auto f = k.file({{full, false}, {10, true}});
             // Takes one byte off the final chunk's tag.
             f.pop_back();
             return f;
         },
         age::Error::Payload},
        {"payload bit flipped",
         [&](Crafted& k) {
             auto f = k.file({{10, true}});
             // The file ends with 10 bytes of ciphertext and a 16-byte tag, so 20 from the end is
             // the seventh ciphertext byte, not the tag.
             f[f.size() - 20] ^= 1;
             return f;
         },
         age::Error::Payload},
        {"MAC changed",
         [&](Crafted& k) {
             auto f = k.file({{10, true}});
             std::size_t mac = k.header.size() - 10;  // inside the MAC's Base64
             // Another valid Base64 character keeps the header well formed, so the failure comes
             // from comparing the MAC and not from parsing.
             f[mac] = f[mac] == 'A' ? 'B' : 'A';
             return f;
         },
         age::Error::HeaderMac},
        {"nonce cut short",
         [&](Crafted& k) {
             SecureBytes f(k.header.begin(), k.header.end());
             // One byte short of the 16-byte nonce. This counts as malformed, whereas a full nonce
             // with nothing after it ("no chunks") is a payload error.
             f.insert(f.end(), 15, 0);
             return f;
         },
         age::Error::Malformed},
        {"not an age file", [&](Crafted&) { return SecureBytes(100, 'x'); }, age::Error::Malformed},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SecureBytes file = tc.make(c), back;
        EXPECT_EQ(age::decrypt(c.identity, file, back), tc.expected);
    }
    // The same file as in "one chunk", which opens with its own identity; a foreign one finds no
    // stanza to unwrap.
    SecureBytes back, file = c.file({{10, true}});
    EXPECT_EQ(age::decrypt(age::X25519Identity::generate(), file, back), age::Error::NoMatch);
}

TEST(AgeHeader, BodyOfWholeLinesEndsWithAnEmptyLine) {
    age::Stanza s;
    s.type = "grease";
    s.args = {"a", "b"};
    // 48 bytes encode to 48 / 3 * 4 = 64 characters. A body ends at the first line shorter than 64
    // columns, so a full line needs an empty one after it, hence the double newline expected
    // below.
    s.body = SecureBytes(48, 0xAB);  // exactly one 64-column line
    std::string text = age::header_without_mac({s});
    std::string line(64, 'q');
    auto encoded = trelvik::base64::encode(s.body, trelvik::base64::Padding::unpadded);
    EXPECT_EQ(text, "age-encryption.org/v1\n-> grease a b\n" + encoded + "\n\n---");
    // 43 characters are the unpadded length of a 32-byte MAC. The value is made up, and
    // parse_header accepts it: it checks the form only and leaves the comparison to the caller.
    std::string file = text + " " + std::string(43, 'A') + "\n";
    age::Header header;
    ASSERT_TRUE(age::parse_header(as_bytes(file), header));
    ASSERT_EQ(header.stanzas.size(), 1u);
    EXPECT_EQ(header.stanzas[0].body, s.body);
    // The covered range ends right after "---", the same bytes Crafted computes its MAC over.
    EXPECT_EQ(header.mac_covered, text.size());
}

}  // namespace
