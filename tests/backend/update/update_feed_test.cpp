// The signed update feed: nothing of a manifest counts before its signature holds;
// versions compare as numbers; a package must match the signed size and digest.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>

#include "backend/service/method_registry.hpp"
#include "backend/update/update_feed.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::update {
namespace {

// Owns one freshly generated Ed25519 key pair, so two objects hold different keys, which the
// "other key" case below depends on. The raw pointer is freed in the destructor, so an object is
// used in place and must not be copied.
class SigningKey {
public:
    SigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        // The context must be initialised before it can generate. key_ is still null here, which
        // makes EVP_PKEY_keygen allocate the key; the context serves only this step and is freed
        // right after.
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    std::string public_text() const {
        std::uint8_t raw[32];
        // len goes in as the room in the buffer and comes back as the bytes written. A raw Ed25519
        // public key has 32 bytes, which gives 44 characters of base64.
        std::size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &len);
        return base64::encode(std::span<const std::uint8_t>(raw, len));
    }
    std::string sign(const std::string& message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest argument stays null because Ed25519 takes the whole message in one call and
        // does its own hashing; there is no update step, and the signature has 64 bytes.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        std::uint8_t sig[64];
        std::size_t len = sizeof sig;
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return base64::encode(std::span<const std::uint8_t>(sig, len));
    }

private:
    EVP_PKEY* key_ = nullptr;
};

std::string b64(const std::string& s) { return base64::encode(secure::as_bytes(s)); }

// Builds the outer JSON of a feed. The manifest travels as base64, so the signed bytes come
// through unchanged by the outer JSON, and the signature is taken as given so that a test can pair
// a manifest with a foreign or empty one.
std::vector<std::uint8_t> feed_of(const std::string& manifest, const std::string& signature) {
    std::string text = Json{{"manifest", b64(manifest)}, {"signature", signature}}.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

const std::string kPackage = "das Paket";
// SHA-256 of kPackage.
std::string package_digest() {
    std::uint8_t d[32];
    unsigned int n = 0;
    EVP_Digest(kPackage.data(), kPackage.size(), d, &n, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The high half of each byte comes first: 0xA7 becomes "a7". The 32 bytes give 64 lowercase
    // digits.
    for (auto b : d) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// The accepted baseline. The refusal cases copy it and alter one field, so that a refusal can be
// put down to that field.
Json good_manifest() {
    return Json{{"format", 1},
                {"version", "2.0.1"},
                {"notes", "n"},
                {"fileName", "p.deb"},
                {"url", "https://updates.example/p.deb"},
                {"size", kPackage.size()},
                {"sha256", package_digest()}};
}

// Turns a MethodError into its text. Another exception type passes through and fails the test, and
// "(accepted)" contains none of the expected fragments, so a call that wrongly succeeds fails the
// search as well.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const MethodError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(UpdateFeed, ASignedManifestIsRead) {
    SigningKey key;
    std::string manifest = good_manifest().dump();
    // The signature covers the manifest text itself, neither its base64 form nor the outer JSON.
    Manifest m = verified_manifest(feed_of(manifest, key.sign(manifest)), key.public_text());
    EXPECT_EQ(m.version, "2.0.1");
    EXPECT_EQ(m.url, "https://updates.example/p.deb");
    EXPECT_EQ(m.file_name, "p.deb");
    check_package(m, secure::as_bytes(kPackage));
    // Still 9 bytes, only the last letter differs, so the size matches and the digest alone can
    // refuse it. The next check adds a byte, 10 against the signed 9, and expects the same word in
    // the message.
    EXPECT_NE(refusal([&] { check_package(m, secure::as_bytes(std::string("das Pakef"))); }).find("Prüfsumme"),
              std::string::npos);
    EXPECT_NE(refusal([&] { check_package(m, secure::as_bytes(kPackage + " ")); }).find("Prüfsumme"),
              std::string::npos);
}

TEST(UpdateFeed, Refusals) {
    SigningKey key, other;
    std::string manifest = good_manifest().dump();
    // Signs the altered manifest with the right key. The signature then holds, and the refusal has
    // to come from the check of the content.
    auto signed_with = [&](Json m) {
        std::string text = m.dump();
        return feed_of(text, key.sign(text));
    };
    Json newer = good_manifest();
    newer["format"] = 2;
    Json plain_http = good_manifest();
    plain_http["url"] = "http://updates.example/p.deb";
    Json bad_digest = good_manifest();
    bad_digest["sha256"] = "abc";
    Json bad_version = good_manifest();
    bad_version["version"] = "2.0-beta";
    std::string changed = manifest;
    // Five characters replace five after signing, so the JSON stays valid and only the signature
    // gives the change away.
    changed.replace(changed.find("2.0.1"), 5, "9.9.9");
    std::string garbage = "kein JSON";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> feed;
        std::string key;
        const char* expected;
    } cases[] = {
        {"other key", feed_of(manifest, other.sign(manifest)), key.public_text(), "Signatur"},
        {"changed after signing", feed_of(changed, key.sign(manifest)), key.public_text(), "Signatur"},
        {"no signature", feed_of(manifest, ""), key.public_text(), "Signatur"},
        {"newer format", signed_with(newer), key.public_text(), "neueres Format"},
        {"plain http", signed_with(plain_http), key.public_text(), "beschädigt"},
        {"bad digest", signed_with(bad_digest), key.public_text(), "beschädigt"},
        {"bad version", signed_with(bad_version), key.public_text(), "beschädigt"},
        {"not json", std::vector<std::uint8_t>(garbage.begin(), garbage.end()), key.public_text(), "beschädigt"},
        {"key of the build unusable", feed_of(manifest, key.sign(manifest)), "AAAA", "Prüfschlüssel"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refusal([&] { verified_manifest(c.feed, c.key); }).find(c.expected), std::string::npos) << c.name;
}

TEST(UpdateFeed, VersionsCompareAsNumbers) {
    struct Case {
        const char* version;
        const char* current;
        bool newer;
    } cases[] = {
        {"1.1.1", "1.1.0", true},  {"1.10.0", "1.9.9", true}, {"2", "1.99.99", true},     {"1.1", "1.1.0", false},
        {"1.1.0", "1.1.0", false}, {"1.0.9", "1.1.0", false}, {"1.1.0.1", "1.1.0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer(c.version, c.current), c.newer) << c.version << " vs " << c.current;
    // An empty text, an empty part, letters or a sign must raise a MethodError, whatever its
    // wording; answering false would not be enough.
    for (const char* bad : {"", "1..2", "v1.2", "1.2-rc1", "1.-2"})
        EXPECT_NE(refusal([&] { is_newer(bad, "1.1.0"); }), "(accepted)") << bad;
}

}  // namespace
}  // namespace trelvik::backend::update
