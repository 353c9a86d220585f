/*
 * Decides whether an update may be offered and whether its downloaded package may be kept.
 * verified_manifest unwraps the feed, has signature_holds check the decoded manifest bytes and
 * only then parses those same bytes into a Manifest. The version in it can then go to is_newer,
 * and its size and digest are what check_package holds the package against. No state is kept
 * between calls; whatever is refused leaves as an exception, so a returned Manifest has passed all
 * checks.
 */
#include "backend/update/update_feed.hpp"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

#include "backend/service/method_registry.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::update {

namespace {

constexpr const char* kDamagedText = "Die Update-Informationen sind unvollständig oder beschädigt.";
constexpr const char* kBadSignatureText =
    "Die Signatur der Update-Informationen ist ungültig. Das Update wird nicht angeboten.";

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Tells two failures apart: a public key that does not decode to 32 bytes is a setup error and
// throws, while a signature that does not match returns false for the caller to refuse.
bool signature_holds(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                     std::string_view public_key) {
    auto raw = base64::decode(public_key);
    if (!raw || raw->size() != 32)
        throw MethodError(
            "Der Prüfschlüssel für Updates ist ungültig eingerichtet. Updates können nicht geprüft werden.");
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx) throw MethodError("Die Signatur der Update-Informationen kann nicht geprüft werden.");
    // Ed25519 hashes internally, so the digest argument must stay null and the whole message goes
    // through the one-shot EVP_DigestVerify. Only 1 means valid; 0 and negative results both count
    // as a failed signature.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// A missing optional member becomes an empty string, so callers cannot tell it from one that is
// present but empty.
std::string text_of(const Json& object, std::string_view key, bool required) {
    auto v = text_member(object, key);
    if (!v && required) throw MethodError(kDamagedText);
    return std::string(v.value_or(""));
}

// Reads two digits per byte, in either case: "a0" gives 160. The end check matters because
// from_chars stops quietly at the first bad character, so "4g" would otherwise pass as 4.
std::vector<std::uint8_t> hex_digest(std::string_view hex) {
    if (hex.size() != 64) throw MethodError(kDamagedText);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (ec != std::errc() || end != hex.data() + i + 2) throw MethodError(kDamagedText);
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// Splits "1.10.2" into 1, 10, 2. An empty part, as in "1..2" or "1.", is refused, as is a sign, a
// letter or a number too large for 64 bits.
std::vector<std::uint64_t> version_parts(std::string_view version) {
    std::vector<std::uint64_t> parts;
    while (true) {
        auto dot = version.find('.');
        auto part = version.substr(0, dot);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size()) throw MethodError(kDamagedText);
        parts.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

}  // namespace

Manifest verified_manifest(std::span<const std::uint8_t> feed, std::string_view public_key) {
    // The last argument turns parse exceptions off; broken JSON comes back as a discarded value
    // and gets the German text instead.
    Json outer = Json::parse(feed.begin(), feed.end(), nullptr, false);
    if (outer.is_discarded() || !outer.is_object()) throw MethodError(kDamagedText);
    auto manifest_text = text_member(outer, "manifest");
    auto signature_text = text_member(outer, "signature");
    if (!manifest_text || !signature_text) throw MethodError(kDamagedText);
    auto manifest_bytes = base64::decode(*manifest_text);
    auto signature = base64::decode(*signature_text);
    if (!manifest_bytes || !signature) throw MethodError(kDamagedText);
    // Nothing of the manifest is read before its signature holds.
    if (!signature_holds(*manifest_bytes, *signature, public_key)) throw MethodError(kBadSignatureText);

    Json m = Json::parse(manifest_bytes->begin(), manifest_bytes->end(), nullptr, false);
    if (m.is_discarded() || !m.is_object()) throw MethodError(kDamagedText);
    // The format is judged before the other members, so that a newer layout leads to the advice to
    // update by hand and not to the text for damaged data.
    auto format = integer_member(m, "format");
    if (!format || *format < 1) throw MethodError(kDamagedText);
    if (*format > kManifestFormat)
        throw MethodError(
            "Die Update-Informationen verwenden ein neueres Format, das diese Version nicht lesen kann. Bitte die App "
            "von "
            "Hand aktualisieren.");
    Manifest out;
    out.version = text_of(m, "version", true);
    // Called only for its exception: a malformed version is refused here and not later in
    // is_newer.
    version_parts(out.version);
    out.notes = text_of(m, "notes", false);
    out.url = text_of(m, "url", true);
    if (!out.url.starts_with("https://")) throw MethodError(kDamagedText);
    out.file_name = text_of(m, "fileName", false);
    // The suggested name is only a name: no folder, nothing hidden.
    if (out.file_name.find('/') != std::string::npos || out.file_name.starts_with('.')) out.file_name.clear();
    auto size = integer_member(m, "size");
    // A negative size must go before the cast, which would turn -1 into
    // 18,446,744,073,709,551,615.
    if (!size || *size < 0) throw MethodError(kDamagedText);
    out.size = static_cast<std::uint64_t>(*size);
    out.sha256 = hex_digest(text_of(m, "sha256", true));
    return out;
}

// Compares part by part as numbers, so 1.10 is newer than 1.9. The shorter version is filled up
// with zeros, which makes 1.1 and 1.1.0 equal and neither of them newer.
bool is_newer(std::string_view version, std::string_view current) {
    auto a = version_parts(version), b = version_parts(current);
    std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

void check_package(const Manifest& manifest, std::span<const std::uint8_t> package) {
    std::uint8_t digest[32];
    unsigned int length = 0;
    bool hashed =
        EVP_Digest(package.data(), package.size(), digest, &length, EVP_sha256(), nullptr) == 1 && length == 32;
    // The order matters: digest is read only once hashing has succeeded. std::equal runs over the
    // length of manifest.sha256, so it relies on the 32 bytes that hex_digest produces.
    if (!hashed || package.size() != manifest.size ||
        !std::equal(manifest.sha256.begin(), manifest.sha256.end(), digest))
        throw MethodError(
            "Das heruntergeladene Paket stimmt nicht mit der signierten Prüfsumme überein. Es wurde nicht "
            "gespeichert.");
}

}  // namespace trelvik::backend::update
