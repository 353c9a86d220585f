#pragma once
// age v1 files (binary form) in memory: encrypt to X25519 recipients or to a
// passphrase, decrypt with an X25519 identity or a passphrase.
//
//   secure::SecureBytes file;
//   age::encrypt(recipients, plaintext, file);
//   secure::SecureBytes plain;
//   if (age::decrypt(identity, file, plain, 40'000'000) != age::Error::None) …
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "lib/age/passphrase.hpp"
#include "lib/age/x25519.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::age {

enum class Error {
    None,
    NoRecipients,   // encrypt: an empty recipient list
    Malformed,      // not an age v1 file: its header (or payload nonce) cannot be read, or a
                    // passphrase stanza stands beside others
    InvalidStanza,  // a stanza for this kind of key that no correct file holds, or a work
                    // factor above the reader's limit
    NoMatch,        // no stanza opens with this identity or passphrase
    HeaderMac,      // the header was changed after it was written
    Payload,        // the payload is damaged, truncated, or has bytes after its last chunk
    TooLarge,       // the plaintext is longer than the caller's limit
};

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// Size of the file that encrypt will produce, so callers can check a limit first.
std::size_t encrypted_size(std::span<const X25519Recipient> recipients, std::size_t plaintext_size);
std::size_t encrypted_size(std::size_t recipient_count, std::size_t plaintext_size);

Error encrypt(std::span<const X25519Recipient> recipients, std::span<const std::uint8_t> plaintext,
              secure::SecureBytes& file);
// The same into memory of the caller's, which must hold at least encrypted_size bytes
// (exactly that many are written): large files need no buffer of their own.
Error encrypt_to(std::span<const X25519Recipient> recipients, std::span<const std::uint8_t> plaintext,
                 std::span<std::uint8_t> file);
// The file of encrypt_to handed out in parts, for a caller that passes a large file on
// as it is made rather than holding all of it or its plaintext: the head (header and
// payload nonce), then the sealed payload a few chunks at a time, in order or not.
class PartedEncryption {
public:
    // Throws std::invalid_argument for an empty recipient list.
    PartedEncryption(std::span<const X25519Recipient> recipients, std::size_t plaintext_size);
    ~PartedEncryption();
    PartedEncryption(const PartedEncryption&) = delete;
    PartedEncryption& operator=(const PartedEncryption&) = delete;

    std::span<const std::uint8_t> head() const noexcept { return secure::as_bytes(head_); }
    std::size_t chunks() const noexcept;
    // Seals the chunks from `first` on whose plaintext `piece` holds (whole chunks but
    // for the last) to out (64 KiB + 16 bytes a chunk); returns the number of bytes
    // written. Throws std::out_of_range for a piece that is not such a run of chunks.
    std::size_t seal(std::size_t first, std::span<const std::uint8_t> piece, std::uint8_t* out) const;

private:
    std::size_t plaintext_size_;
    std::string head_;
    secure::SecretArray<32> key_;
};

Error encrypt_with_passphrase(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> plaintext,
                              secure::SecureBytes& file, int work_factor = kDefaultWorkFactor);

Error decrypt(const X25519Identity& identity, std::span<const std::uint8_t> file, secure::SecureBytes& plaintext,
              std::size_t max_plaintext = kUnlimited);
// The same into memory of the caller's, which must hold at least file.size() bytes;
// `produced` is the plaintext's length on success, and nothing else is left there.
Error decrypt_to(const X25519Identity& identity, std::span<const std::uint8_t> file, std::span<std::uint8_t> plaintext,
                 std::size_t& produced, std::size_t max_plaintext = kUnlimited);
Error decrypt_with_passphrase(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> file,
                              secure::SecureBytes& plaintext, int max_work_factor,
                              std::size_t max_plaintext = kUnlimited);

}  // namespace trelvik::age
