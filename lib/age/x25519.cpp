/*
 * Wraps a file key to an X25519 public key and unwraps it with the matching secret. Wrapping makes
 * a one-time key pair, puts its public half in the stanza and derives the wrapping key from the
 * shared secret. Unwrapping reaches the same shared secret from that public half and the
 * identity's own secret. Both sides must feed the derivation the same bytes in the same order, so
 * they share one helper.
 */
#include "lib/age/x25519.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lib/age/bech32.hpp"
#include "lib/age/primitives.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::age {
namespace {

constexpr std::string_view kRecipientPrefix = "age";
constexpr std::string_view kIdentityPrefix = "AGE-SECRET-KEY-";
constexpr std::string_view kStanzaType = "X25519";
constexpr std::string_view kWrapInfo = "age-encryption.org/v1/X25519";
// Each wrap has its own one-time key pair and so its own wrapping key, which seals a single
// message; the nonce need not vary.
constexpr std::array<std::uint8_t, kNonceSize> kZeroNonce{};

void wrap_key(std::span<const std::uint8_t, 32> shared, std::span<const std::uint8_t, 32> share,
              std::span<const std::uint8_t, 32> recipient, secure::SecretArray<32>& key) {
    // The salt is the one-time public key, then the recipient's, which ties the wrapping key to
    // both. Swapping the halves would make existing stanzas impossible to open.
    std::array<std::uint8_t, 64> salt{};
    std::memcpy(salt.data(), share.data(), 32);
    std::memcpy(salt.data() + 32, recipient.data(), 32);
    hkdf_sha256(shared, salt, kWrapInfo, std::span<std::uint8_t>(key.data(), key.size()));
}

}  // namespace

std::optional<X25519Recipient> X25519Recipient::parse(std::string_view text) {
    auto decoded = bech32_decode(text);
    if (!decoded || decoded->prefix != kRecipientPrefix || decoded->data.size() != 32) return std::nullopt;
    return X25519Recipient(std::span<const std::uint8_t, 32>(decoded->data.data(), 32));
}

// Takes any 32 bytes; a low-order point is noticed only when wrapping.
X25519Recipient::X25519Recipient(std::span<const std::uint8_t, 32> public_key) {
    std::copy(public_key.begin(), public_key.end(), key_.begin());
}

std::string X25519Recipient::text() const { return std::string(bech32_encode(kRecipientPrefix, key_, false).view()); }

Stanza X25519Recipient::wrap(const FileKey& file_key) const {
    // Never leaves this function: the stanza carries only its public half, so the sender can't
    // reopen the stanza from what is written.
    secure::SecretArray<32> ephemeral;
    random_bytes(std::span<std::uint8_t>(ephemeral.data(), ephemeral.size()));
    std::array<std::uint8_t, 32> share{};
    x25519_public_key(ephemeral.span(), share);
    secure::SecretArray<32> shared;
    // A recipient text always decodes to some curve point; only a low-order
    // point (which no generated key is) gives the all-zero secret.
    if (!x25519_shared(ephemeral.span(), key_, std::span<std::uint8_t, 32>(shared.data(), 32)))
        throw std::runtime_error("X25519 recipient is a low-order point");
    secure::SecretArray<32> key;
    wrap_key(shared.span(), share, key_, key);
    Stanza stanza;
    stanza.type = std::string(kStanzaType);
    stanza.args.push_back(base64::encode(share, base64::Padding::unpadded));
    // 16 bytes of file key plus the 16-byte tag. The buffer must have its full size before
    // sealing, which writes through a bare pointer.
    stanza.body.resize(16 + kTagSize);
    ChaChaPoly(key.span()).seal(kZeroNonce, file_key.span(), stanza.body.data());
    return stanza;
}

X25519Identity::X25519Identity(std::span<const std::uint8_t, 32> secret) {
    std::memcpy(secret_.data(), secret.data(), 32);
    // The public key is computed once and kept, as each unwrap needs it for the salt.
    x25519_public_key(secret_.span(), public_key_);
}

// Delegates to the constructor from a secret, so the public key is computed again and the pair
// always matches.
X25519Identity::X25519Identity(const X25519Identity& other) : X25519Identity(other.secret_.span()) {}

X25519Identity X25519Identity::generate() {
    secure::SecretArray<32> secret;
    random_bytes(std::span<std::uint8_t>(secret.data(), secret.size()));
    return X25519Identity(secret.span());
}

std::optional<X25519Identity> X25519Identity::parse(std::string_view text) {
    auto decoded = bech32_decode(text);
    if (!decoded || decoded->prefix != kIdentityPrefix || decoded->data.size() != 32) return std::nullopt;
    return X25519Identity(std::span<const std::uint8_t, 32>(decoded->data.data(), 32));
}

secure::SecureBytes X25519Identity::text() const {
    auto text = bech32_encode(kIdentityPrefix, secret_.span(), true);
    return secure::SecureBytes(text.bytes().begin(), text.bytes().end());
}

Unwrap X25519Identity::unwrap(const Stanza& stanza, FileKey& file_key) const {
    // The type is tested first, so a stanza of another kind is passed over and not reported as
    // malformed.
    if (stanza.type != kStanzaType) return Unwrap::NotMine;
    if (stanza.args.size() != 1) return Unwrap::Invalid;
    auto share = base64::decode_unpadded(stanza.args[0]);
    if (!share || share->size() != 32) return Unwrap::Invalid;
    // Fixes the plaintext at 16 bytes, exactly what file_key holds; a longer body would overrun
    // it.
    if (stanza.body.size() != 16 + kTagSize) return Unwrap::Invalid;
    std::span<const std::uint8_t, 32> share_span(share->data(), 32);
    secure::SecretArray<32> shared;
    if (!x25519_shared(secret_.span(), share_span, std::span<std::uint8_t, 32>(shared.data(), 32)))
        return Unwrap::Invalid;
    secure::SecretArray<32> key;
    wrap_key(shared.span(), share_span, public_key_, key);
    // A failed tag means that the stanza is for another identity or was altered, which can't be
    // told apart, so a caller may go on to the next stanza. The unauthenticated bytes are wiped
    // first.
    if (!ChaChaPoly(key.span()).open(kZeroNonce, stanza.body, file_key.data())) {
        secure::wipe(file_key.data(), file_key.size());
        return Unwrap::NotMine;
    }
    return Unwrap::Opened;
}

}  // namespace trelvik::age
