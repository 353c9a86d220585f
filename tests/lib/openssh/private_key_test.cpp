#include "lib/openssh/private_key.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "lib/openssh/bcrypt_pbkdf.hpp"
#include "lib/openssh/key_cipher.hpp"
#include "lib/openssh/wire.hpp"

namespace trelvik::openssh {
namespace {

using Bytes = secure::SecureBytes;
const std::string kMagic("openssh-key-v1\0", 15);

// A syntactically sound ed25519 key; the container does not check the curve arithmetic.
struct Ed25519 {
    std::vector<std::uint8_t> pub = std::vector<std::uint8_t>(32, 0x11);
    std::vector<std::uint8_t> priv;
    Ed25519() {
        priv.assign(32, 0x22);
        priv.insert(priv.end(), pub.begin(), pub.end());
    }
    Bytes public_blob() const {
        Bytes b;
        WireWriter w(b);
        w.string("ssh-ed25519");
        w.string(pub);
        return b;
    }
};

// The parts of a private section, each replaceable to build a fault.
struct Section {
    std::uint32_t check1 = 0x01020304, check2 = 0x01020304;
    std::string type = "ssh-ed25519";
    std::string comment = "user@host";
    std::vector<std::uint8_t> padding;  // empty: the correct padding
    bool correct_padding = true;
    Bytes build(const Ed25519& key, std::size_t block) const {
        Bytes s;
        WireWriter w(s);
        w.u32(check1);
        w.u32(check2);
        w.string(type);
        w.string(key.pub);
        w.string(key.priv);
        w.string(comment);
        if (correct_padding) {
            for (std::uint8_t i = 1; s.size() % block != 0; ++i) w.u8(i);
        } else {
            w.raw(padding);
        }
        return s;
    }
};

Bytes container(std::string_view cipher, std::string_view kdf, const Bytes& kdf_options, const Bytes& public_blob,
                const Bytes& section, std::uint32_t count = 1) {
    Bytes out;
    WireWriter w(out);
    w.raw(secure::as_bytes(kMagic));
    w.string(cipher);
    w.string(kdf);
    w.string(kdf_options);
    w.u32(count);
    w.string(public_blob);
    const CipherInfo* c = find_cipher(cipher);
    std::size_t tag = c ? c->auth_size : 0;
    w.u32(static_cast<std::uint32_t>(section.size() - tag));
    w.raw(section);
    return out;
}

Bytes plain_container(const Section& s, const Ed25519& key = {}) {
    return container("none", "none", {}, key.public_blob(), s.build(key, 8));
}

// Encrypted with bcrypt at one round, so that tests stay fast.
Bytes encrypted_container(const Section& s, std::string_view cipher_name, std::string_view passphrase,
                          const Ed25519& key = {}) {
    const CipherInfo* c = find_cipher(cipher_name);
    const std::uint8_t salt[16] = {9, 9, 9};
    Bytes key_iv(c->key_size + c->iv_size);
    EXPECT_TRUE(bcrypt_pbkdf(secure::as_bytes(passphrase), salt, 1, key_iv));
    Bytes sealed;
    EXPECT_TRUE(encrypt_section(*c, key_iv, s.build(key, c->block_size), sealed));
    Bytes options;
    WireWriter w(options);
    w.string(std::span<const std::uint8_t>(salt));
    w.u32(1);
    return container(cipher_name, "bcrypt", options, key.public_blob(), sealed);
}

TEST(PrivateKey, OpensPlainAndEncryptedContainers) {
    Section s;
    auto plain = read_container(plain_container(s));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->encrypted());
    auto key = open_private_key(*plain, secure::as_bytes("ignored"));
    ASSERT_TRUE(key);
    EXPECT_EQ(std::string(key->comment.begin(), key->comment.end()), "user@host");

    for (const char* cipher : {"aes256-ctr", "aes128-cbc", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
        auto sealed = read_container(encrypted_container(s, cipher, "right"));
        ASSERT_TRUE(sealed) << cipher;
        EXPECT_TRUE(sealed->encrypted());
        EXPECT_EQ(sealed->rounds, 1u);
        auto opened = open_private_key(*sealed, secure::as_bytes("right"));
        ASSERT_TRUE(opened) << cipher;
        EXPECT_TRUE(std::equal(opened->record.begin(), opened->record.end(), key->record.begin(), key->record.end()));
        EXPECT_FALSE(open_private_key(*sealed, secure::as_bytes("wrong"))) << cipher;
    }
}

// With an unauthenticated cipher a wrong passphrase only shows in the plaintext; the
// check numbers may agree by chance, so the padding must be checked as well.
TEST(PrivateKey, RefusesFaultsInTheSection) {
    struct Case {
        const char* what;
        Section section;
    } cases[] = {
        {"check numbers differ",
         [] {
             Section s;
             s.check2 ^= 0x100;
             return s;
         }()},
        // The record takes 140 bytes, so four padding bytes fill whole blocks of 8 and 16.
        {"padding 1 2 3 5",
         [] {
             Section s;
             s.correct_padding = false;
             s.padding = {1, 2, 3, 5};
             return s;
         }()},
        {"padding zero",
         [] {
             Section s;
             s.correct_padding = false;
             s.padding = {0, 0, 0, 0};
             return s;
         }()},
        {"record of another type",
         [] {
             Section s;
             s.type = "ssh-rsa";
             return s;
         }()},
        {"unknown type",
         [] {
             Section s;
             s.type = "ssh-foo";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        auto plain = read_container(plain_container(c.section));
        ASSERT_TRUE(plain) << c.what;
        EXPECT_FALSE(open_private_key(*plain, {})) << c.what;
        auto sealed = read_container(encrypted_container(c.section, "aes256-ctr", "right"));
        ASSERT_TRUE(sealed) << c.what;
        EXPECT_FALSE(open_private_key(*sealed, secure::as_bytes("right"))) << c.what;
    }
}

TEST(PrivateKey, RefusesPublicBlobThatIsNotTheKey) {
    Ed25519 other;
    other.pub.assign(32, 0x33);
    Section s;
    Bytes body = s.build(Ed25519{}, 8);
    auto parsed = read_container(container("none", "none", {}, other.public_blob(), body));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(open_private_key(*parsed, {}));

    // An ed25519 private key carries its public key a second time; both must agree.
    Ed25519 torn;
    torn.priv.back() ^= 1;
    auto inconsistent = read_container(plain_container(Section{}, torn));
    ASSERT_TRUE(inconsistent);
    EXPECT_FALSE(open_private_key(*inconsistent, {}));
}

TEST(PrivateKey, RefusesBrokenContainers) {
    Section s;
    Bytes body = s.build(Ed25519{}, 8);
    Bytes pub = Ed25519{}.public_blob();
    Bytes bcrypt_options;
    {
        WireWriter w(bcrypt_options);
        w.string(secure::as_bytes("0123456789abcdef"));
        w.u32(16);
    }
    Bytes unknown_type_blob;
    {
        WireWriter w(unknown_type_blob);
        w.string("ssh-foo");
        w.string(secure::as_bytes("x"));
    }
    Bytes good = container("none", "none", {}, pub, body);
    Bytes bad_magic = good;
    bad_magic[0] = 'O';
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes short_options(bcrypt_options.begin(), bcrypt_options.end() - 1);
    const Bytes cases[] = {
        bad_magic,
        truncated,
        trailing,
        container("none", "none", {}, pub, body, 2),
        container("none", "none", {}, pub, body, 0),
        container("none", "none", {}, unknown_type_blob, body),
        container("none", "bcrypt", bcrypt_options, pub, body),
        container("aes256-ctr", "none", {}, pub, body),
        container("aes256-ctr", "bcrypt", short_options, pub, body),
        Bytes{},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(read_container(cases[i])) << i;
}

TEST(PrivateKey, LeavesUnknownCipherAndKdfToTheOpeningStep) {
    Section s;
    Bytes body = s.build(Ed25519{}, 16);
    Bytes options;
    WireWriter w(options);
    w.string(secure::as_bytes("0123456789abcdef"));
    w.u32(1);
    auto cipher = read_container(container("twofish-cbc", "bcrypt", options, Ed25519{}.public_blob(), body));
    ASSERT_TRUE(cipher);
    EXPECT_FALSE(open_private_key(*cipher, secure::as_bytes("pw")));
    auto kdf = read_container(container("aes256-ctr", "scrypt", {}, Ed25519{}.public_blob(), body));
    ASSERT_TRUE(kdf);
    EXPECT_FALSE(open_private_key(*kdf, secure::as_bytes("pw")));
}

TEST(PrivateKey, SealsUnderANewPassphraseWithFreshSaltAndCheck) {
    auto plain = read_container(plain_container(Section{}));
    auto key = open_private_key(*plain, {});
    ASSERT_TRUE(key);
    std::string error;
    auto first = seal_private_key(*key, secure::as_bytes("export passphrase"), "aes256-ctr", 2, error);
    auto second = seal_private_key(*key, secure::as_bytes("export passphrase"), "aes256-ctr", 2, error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_NE(*first, *second);
    auto parsed = read_container(*first);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->cipher, "aes256-ctr");
    EXPECT_EQ(parsed->kdf, "bcrypt");
    EXPECT_EQ(parsed->salt.size(), 16u);
    EXPECT_EQ(parsed->rounds, 2u);
    EXPECT_EQ(parsed->section.size() % 16, 0u);
    auto reopened = open_private_key(*parsed, secure::as_bytes("export passphrase"));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->record, key->record);
    EXPECT_EQ(reopened->comment, key->comment);
    EXPECT_FALSE(open_private_key(*parsed, secure::as_bytes("export passphrasE")));
    EXPECT_FALSE(seal_private_key(*key, {}, "aes256-ctr", 16, error));
    EXPECT_FALSE(seal_private_key(*key, secure::as_bytes("x"), "none", 16, error));
}

// What a login library receives: a container that opens without a passphrase to the
// same key, padded to 8 bytes, with a fresh check number each time.
TEST(PrivateKey, WritesAnUnencryptedContainerThatOpensToTheSameKey) {
    auto plain = read_container(plain_container(Section{}));
    auto key = open_private_key(*plain, {});
    ASSERT_TRUE(key);
    auto first = plain_private_key(*key);
    auto second = plain_private_key(*key);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    auto parsed = read_container(*first);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->encrypted());
    EXPECT_EQ(parsed->kdf, "none");
    EXPECT_EQ(parsed->section.size() % 8, 0u);
    auto reopened = open_private_key(*parsed, {});
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->public_blob, key->public_blob);
    EXPECT_EQ(reopened->record, key->record);
    EXPECT_EQ(reopened->comment, key->comment);
}

}  // namespace
}  // namespace trelvik::openssh
