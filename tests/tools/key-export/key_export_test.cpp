#include "tools/key-export/key_export.hpp"

#include <gtest/gtest.h>

#include "lib/json/json.hpp"

#include <string>

#include "lib/openssh/bcrypt_pbkdf.hpp"
#include "lib/openssh/key_cipher.hpp"
#include "lib/openssh/pem.hpp"
#include "lib/openssh/private_key.hpp"
#include "lib/openssh/wire.hpp"
#include "tests/support/process.hpp"

namespace trelvik::key_export {
namespace {

using test::TempDir;

// Keys made once by ssh-keygen: an unencrypted and an encrypted ed25519 key, and an RSA
// key in the two other PEM forms.
class KeyExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        auto keygen = [](const std::string& name, std::vector<std::string> extra) -> std::string {
            std::vector<std::string> argv = {"ssh-keygen", "-q", "-C", "me@example", "-f", *dir_ / name};
            argv.insert(argv.end(), extra.begin(), extra.end());
            auto r = test::run_process(argv);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            return test::read_file(*dir_ / name);
        };
        plain_ = new std::string(keygen("plain", {"-t", "ed25519", "-N", ""}));
        locked_ = new std::string(keygen("locked", {"-t", "ed25519", "-N", "old passphrase", "-a", "2"}));
        pkcs1_ = new std::string(keygen("pkcs1", {"-t", "rsa", "-b", "1024", "-N", "", "-m", "PEM"}));
        pkcs8_ = new std::string(keygen("pkcs8", {"-t", "ecdsa", "-N", "", "-m", "PKCS8"}));
        ASSERT_TRUE(pkcs1_->starts_with("-----BEGIN RSA PRIVATE KEY-----"));
        ASSERT_TRUE(pkcs8_->starts_with("-----BEGIN PRIVATE KEY-----"));
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete locked_;
        delete pkcs1_;
        delete pkcs8_;
        delete dir_;
    }

    static Outcome run(const trelvik::Json& request) { return run_text(request.dump()); }
    static Outcome run_text(const std::string& text) { return run_key_export(secure::as_bytes(text)); }
    static trelvik::Json request(const std::string& pem, const std::string& old_password, const std::string& password) {
        return {{"pem", pem}, {"oldPassword", old_password}, {"password", password}};
    }

    static TempDir* dir_;
    static std::string* plain_;
    static std::string* locked_;
    static std::string* pkcs1_;
    static std::string* pkcs8_;
};

TempDir* KeyExport::dir_ = nullptr;
std::string* KeyExport::plain_ = nullptr;
std::string* KeyExport::locked_ = nullptr;
std::string* KeyExport::pkcs1_ = nullptr;
std::string* KeyExport::pkcs8_ = nullptr;

std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST_F(KeyExport, ExportPassphraseCountsCharactersNotBytes) {
    struct Case {
        std::string password;
        bool accepted;
    } cases[] = {
        {repeat("a", 11), false},
        {repeat("a", 12), true},
        {repeat("\xE2\x82\xAC", 12), true},   // twelve three-byte characters
        {repeat("\xE2\x82\xAC", 11), false},  // 33 bytes, 11 characters
        {repeat("a", 1024), true},
        {repeat("a", 1025), false},
        {repeat("\xF0\x9F\x94\x91", 1024), true},
        {"", false},
    };
    for (const auto& c : cases) {
        auto out = run(request(*plain_, "", c.password));
        EXPECT_EQ(out.ok(), c.accepted) << c.password.size() << " bytes: " << out.error;
        if (!c.accepted) {
            EXPECT_EQ(out.error, kPassphraseLength);
        }
    }
}

// The unencrypted ed25519 key's container written again with other cipher and KDF names
// around its private section (which stays as it is, so only the names are at fault), or
// with one byte of that section changed.
std::string rewrapped(const std::string& pem, std::string_view cipher, std::string_view kdf, bool bcrypt_options,
                      std::size_t flip_section_byte = SIZE_MAX) {
    auto original = openssh::read_container(*openssh::unarmor_private_key(pem));
    EXPECT_TRUE(original);
    secure::SecureBytes options;
    if (bcrypt_options) {
        openssh::WireWriter o(options);
        o.string(secure::as_bytes("0123456789abcdef"));
        o.u32(2);
    }
    secure::SecureBytes section = original->section;
    if (flip_section_byte < section.size()) section[flip_section_byte] ^= 1;
    secure::SecureBytes out;
    openssh::WireWriter w(out);
    w.raw(secure::as_bytes(std::string_view("openssh-key-v1\0", 15)));
    w.string(cipher);
    w.string(kdf);
    w.string(options);
    w.u32(1);
    w.string(original->public_blob);
    w.string(section);
    return std::string(openssh::armor_private_key(out).view());
}

TEST_F(KeyExport, ChecksInTheOrderOfTheProgram) {
    struct Case {
        std::string request;
        std::string error;
    } cases[] = {
        // the passphrase length is checked before the key is looked at
        {request("not a key", "", "short").dump(), kPassphraseLength},
        {request("not a key", "", "long enough passphrase").dump(), kNotOpenSsh},
        {request(*pkcs1_, "", "long enough passphrase").dump(), kNotOpenSsh},
        {request(*pkcs8_, "", "long enough passphrase").dump(), kNotOpenSsh},
        {request(*locked_, "wrong passphrase", "long enough passphrase").dump(), kWrongPassphrase},
        {request(*locked_, "", "long enough passphrase").dump(), kWrongPassphrase},
        // a cipher or key derivation this reader cannot undo is a failure of decrypting
        {request(rewrapped(*plain_, "twofish256-cbc", "bcrypt", true), "old", "long enough passphrase").dump(),
         kWrongPassphrase},
        {request(rewrapped(*plain_, "aes256-ctr", "scrypt", false), "old", "long enough passphrase").dump(),
         kWrongPassphrase},
        // an unencrypted key has no passphrase to blame: a fault in its section is a fault of the key
        {request(rewrapped(*plain_, "none", "none", false, 5), "", "long enough passphrase").dump(), kNotOpenSsh},
    };
    for (const auto& c : cases) EXPECT_EQ(run_text(c.request).error, c.error) << c.request.substr(0, 60);
}

TEST_F(KeyExport, RequestErrorsComeFromTheJsonReader) {
    const std::string pem = trelvik::Json(*plain_).dump();
    const std::string cases[] = {
        R"({"pem":)" + pem + R"(,"password":"long enough passphrase"})",  // oldPassword missing
        R"({"pem":)" + pem + R"(,"oldPassword":"","password":"long enough passphrase","x":""})",
        R"({"pem":)" + pem + R"(,"oldPassword":"","password":"long enough passphrase"} [])",
        R"({"pem":)" + pem + R"(,"oldPassword":null,"password":"long enough passphrase"})",
    };
    for (const auto& text : cases) {
        auto out = run_text(text);
        EXPECT_FALSE(out.ok());
        EXPECT_TRUE(out.error.starts_with("invalid JSON request")) << out.error;
    }
    EXPECT_EQ(run_text("{\"pem\":\"\xC3(\"}").error, "stream did not contain valid UTF-8");
}

TEST_F(KeyExport, AcceptsTheArrayForm) {
    trelvik::Json array = {*locked_, "old passphrase", "long enough passphrase"};
    auto out = run(array);
    ASSERT_TRUE(out.ok()) << out.error;
}

TEST_F(KeyExport, ReencryptsAndKeepsTheKey) {
    for (const auto* pem : {plain_, locked_}) {
        auto out = run(request(*pem, "old passphrase", "long enough passphrase"));
        ASSERT_TRUE(out.ok()) << out.error;
        auto container = openssh::read_container(*openssh::unarmor_private_key(out.pem.view()));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->cipher, "aes256-ctr");
        EXPECT_EQ(container->kdf, "bcrypt");
        EXPECT_EQ(container->salt.size(), 16u);
        EXPECT_EQ(container->rounds, 16u);
        auto original = openssh::read_container(*openssh::unarmor_private_key(*pem));
        auto before = openssh::open_private_key(*original, secure::as_bytes("old passphrase"));
        auto after = openssh::open_private_key(*container, secure::as_bytes("long enough passphrase"));
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->record, before->record);
        EXPECT_EQ(std::string(after->comment.begin(), after->comment.end()), "me@example");
    }
}

// Each export draws its own salt and check number: a fixed one of either would give away
// that two exports hold the same key, or make the check number a known plaintext.
TEST_F(KeyExport, EveryExportDrawsFreshSaltAndCheckNumber) {
    struct Sealed {
        std::vector<std::uint8_t> salt;
        std::vector<std::uint8_t> check;
    };
    auto export_once = [](const std::string& pem) {
        auto out = run(request(pem, "", "long enough passphrase"));
        EXPECT_TRUE(out.ok()) << out.error;
        auto container = openssh::read_container(*openssh::unarmor_private_key(out.pem.view()));
        EXPECT_TRUE(container);
        const auto* cipher = openssh::find_cipher(container->cipher);
        secure::SecureBytes key_iv(cipher->key_size + cipher->iv_size);
        EXPECT_TRUE(openssh::bcrypt_pbkdf(secure::as_bytes("long enough passphrase"), container->salt,
                                          container->rounds, key_iv));
        secure::SecureBytes plain;
        EXPECT_TRUE(openssh::decrypt_section(*cipher, key_iv, container->section, container->tag, plain));
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4, plain.begin() + 4));
        return Sealed{container->salt, {plain.begin(), plain.begin() + 4}};
    };
    Sealed first = export_once(*plain_);
    Sealed second = export_once(*plain_);
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.check, second.check);
}

TEST_F(KeyExport, ErrorTextsNeverCarryTheRequest) {
    const std::string secret = "Geheim-Passphrase-4711";
    const std::string texts[] = {
        request(*locked_, secret, secret + "!").dump(),
        request(secret, secret, secret).dump(),
        request(*plain_, "", "short").dump() + secret,
        R"({"pem":")" + secret + R"(","oldPassword":)" + secret + "}",
        R"({")" + secret + R"(":1})",
    };
    for (const auto& text : texts) {
        auto out = run_text(text);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error.find("Geheim"), std::string::npos) << out.error;
    }
}

}  // namespace
}  // namespace trelvik::key_export
