/*
 * Wraps a file key under a key that scrypt derives from a passphrase, and opens such stanzas
 * again. Both directions go through the same derivation, so the salt and work factor written as
 * the stanza's two arguments are enough to rebuild the key. When opening, the arguments and the
 * body length are checked before the costly derivation starts.
 */
#include "lib/age/passphrase.hpp"

#include <cstring>
#include <stdexcept>

#include "lib/age/primitives.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::age {
namespace {

constexpr std::string_view kStanzaType = "scrypt";
constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;
// A fixed nonce is acceptable because each wrap draws a new random salt, so a derived key seals
// just one message.
constexpr std::array<std::uint8_t, kNonceSize> kZeroNonce{};

void derive(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, int work_factor,
            secure::SecretArray<32>& key) {
    // The scrypt salt is the 28-byte label followed by the 16 stanza bytes, 44 in all. The caller
    // must pass 16 bytes, as the copy doesn't check.
    std::array<std::uint8_t, kSaltLabel.size() + kSaltSize> full{};
    std::memcpy(full.data(), kSaltLabel.data(), kSaltLabel.size());
    std::memcpy(full.data() + kSaltLabel.size(), salt.data(), kSaltSize);
    scrypt_derive(passphrase, full, work_factor, std::span<std::uint8_t>(key.data(), key.size()));
}

// Decimal without sign, leading zeros or other characters; 0 if not a work factor.
int parse_work_factor(std::string_view text) {
    // "18" gives 18, while "08", "+8" and "018" give 0. Two digits can reach 99, so callers still
    // have to check the range.
    if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9') return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

int work_factor_of(const Stanza& stanza) {
    if (stanza.type != kStanzaType || stanza.args.size() != 2) return 0;
    return parse_work_factor(stanza.args[1]);
}

Stanza wrap_with_passphrase(std::span<const std::uint8_t> passphrase, int work_factor, const FileKey& file_key) {
    if (work_factor < 1 || work_factor > kMaxWorkFactor) throw std::invalid_argument("scrypt work factor out of range");
    std::array<std::uint8_t, kSaltSize> salt{};
    random_bytes(salt);
    secure::SecretArray<32> key;
    derive(passphrase, salt, work_factor, key);
    Stanza stanza;
    stanza.type = std::string(kStanzaType);
    stanza.args.push_back(base64::encode(salt, base64::Padding::unpadded));
    stanza.args.push_back(std::to_string(work_factor));
    stanza.body.resize(16 + kTagSize);
    ChaChaPoly(key.span()).seal(kZeroNonce, file_key.span(), stanza.body.data());
    return stanza;
}

Unwrap unwrap_with_passphrase(const Stanza& stanza, std::span<const std::uint8_t> passphrase, int max_work_factor,
                              FileKey& file_key) {
    if (stanza.type != kStanzaType) return Unwrap::NotMine;
    if (stanza.args.size() != 2) return Unwrap::Invalid;
    auto salt = base64::decode_unpadded(stanza.args[0]);
    if (!salt || salt->size() != kSaltSize) return Unwrap::Invalid;
    int work_factor = parse_work_factor(stanza.args[1]);
    // The caller's limit can lower the built-in maximum but not raise it.
    if (work_factor < 1 || work_factor > max_work_factor || work_factor > kMaxWorkFactor) return Unwrap::Invalid;
    if (stanza.body.size() != 16 + kTagSize) return Unwrap::Invalid;
    secure::SecretArray<32> key;
    derive(passphrase, *salt, work_factor, key);
    // A wrong passphrase and an altered body both fail the tag and look alike here. Decryption
    // writes before the tag is checked, so the rejected bytes are wiped.
    if (!ChaChaPoly(key.span()).open(kZeroNonce, stanza.body, file_key.data())) {
        secure::wipe(file_key.data(), file_key.size());
        return Unwrap::NotMine;
    }
    return Unwrap::Opened;
}

}  // namespace trelvik::age
