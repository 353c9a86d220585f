/*
 * Encrypts and decrypts whole age files in memory, for X25519 recipients or a passphrase.
 * Encryption draws a random file key, wraps it into stanzas, writes them as a header authenticated
 * under that key, then seals the payload with a key derived from the file key and a random nonce.
 * Decryption goes back the same way through read_file, which takes one callback to unwrap a stanza
 * and one to open the payload, so both kinds of key and of output buffer share its checks.
 * PartedEncryption makes the head once and seals chunks on request.
 */
#include "lib/age/age.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <openssl/crypto.h>

#include "lib/age/header.hpp"
#include "lib/age/parallel.hpp"
#include "lib/age/primitives.hpp"
#include "lib/age/stream.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::age {
namespace {

// Writer and reader both derive the key here, with the nonce as HKDF salt and "payload" as label.
// The label keeps this key apart from the header's MAC key, which comes from the same file key.
void payload_key(const FileKey& file_key, std::span<const std::uint8_t> nonce, secure::SecretArray<32>& key) {
    hkdf_sha256(file_key.span(), nonce, "payload", std::span<std::uint8_t>(key.data(), key.size()));
}

std::string full_header(const std::vector<Stanza>& stanzas, const FileKey& file_key) {
    std::string head = header_without_mac(stanzas);
    // The MAC is taken while head still ends in "---", before the space and the MAC text are
    // added; read_file checks the same range through mac_covered.
    auto mac = header_mac(file_key.span(), secure::as_bytes(head));
    head += ' ';
    head += base64::encode(mac, base64::Padding::unpadded);
    head += '\n';
    return head;
}

// Writes head, nonce and sealed payload to out, which holds exactly that many bytes.
void write_file_to(const std::string& head, const FileKey& file_key, std::span<const std::uint8_t> plaintext,
                   std::uint8_t* out) {
    std::array<std::uint8_t, kPayloadNonceSize> nonce{};
    random_bytes(nonce);
    secure::SecretArray<32> key;
    payload_key(file_key, nonce, key);
    std::memcpy(out, head.data(), head.size());
    std::memcpy(out + head.size(), nonce.data(), nonce.size());
    seal_payload(key.span(), plaintext, out + head.size() + nonce.size());
}

void write_file(const std::vector<Stanza>& stanzas, const FileKey& file_key, std::span<const std::uint8_t> plaintext,
                secure::SecureBytes& file) {
    std::string head = full_header(stanzas, file_key);
    file.clear();
    file.resize(head.size() + kPayloadNonceSize + sealed_payload_size(plaintext.size()));
    write_file_to(head, file_key, plaintext, file.data());
}

// Each wrap is two X25519 operations: dozens of recipients share them out over cores.
std::vector<Stanza> wrap_for_all(std::span<const X25519Recipient> recipients, const FileKey& file_key) {
    constexpr std::size_t kRecipientsPerThread = 8;
    // The slots exist before the work is shared out, so each stanza is stored at its recipient's
    // index and the order is kept.
    std::vector<Stanza> stanzas(recipients.size());
    parallel_slices(recipients.size(), kRecipientsPerThread, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) stanzas[i] = recipients[i].wrap(file_key);
    });
    return stanzas;
}

using Unwrapper = std::function<Unwrap(const Stanza&, FileKey&)>;

// Opens the payload into `into` once the header checks out.
using PayloadOpener =
    std::function<OpenResult(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> sealed)>;

Error read_file(std::span<const std::uint8_t> file, const Unwrapper& unwrap, const PayloadOpener& open) {
    Header header;
    // A successful parse leaves payload_start within the file, so the subtraction cannot wrap; a
    // file too short for the nonce stops here.
    if (!parse_header(file, header) || file.size() - header.payload_start < kPayloadNonceSize) return Error::Malformed;
    // A passphrase stanza beside another would let whoever knows the passphrase
    // pass off a file as coming from a key holder: age refuses such files.
    bool has_scrypt =
        std::any_of(header.stanzas.begin(), header.stanzas.end(), [](const Stanza& s) { return s.type == "scrypt"; });
    if (has_scrypt && header.stanzas.size() != 1) return Error::Malformed;
    FileKey file_key;
    bool opened = false;
    // The first stanza that opens ends the search. An invalid one ends the reading at once, even
    // if a later stanza would have opened; other results move on to the next.
    for (const auto& stanza : header.stanzas) {
        Unwrap result = unwrap(stanza, file_key);
        if (result == Unwrap::Invalid) return Error::InvalidStanza;
        if (result == Unwrap::Opened) {
            opened = true;
            break;
        }
    }
    if (!opened) return Error::NoMatch;
    // The MAC needs the unwrapped file key, so it can be checked only now. It runs over the header
    // bytes as they stand in the file, not over a rewritten copy, and must match before the
    // payload is opened.
    auto mac = header_mac(file_key.span(), file.first(header.mac_covered));
    if (CRYPTO_memcmp(mac.data(), header.mac.data(), mac.size()) != 0) return Error::HeaderMac;
    auto nonce = file.subspan(header.payload_start, kPayloadNonceSize);
    secure::SecretArray<32> key;
    payload_key(file_key, nonce, key);
    switch (open(key.span(), file.subspan(header.payload_start + kPayloadNonceSize))) {
        case OpenResult::Opened: return Error::None;
        case OpenResult::TooLarge: return Error::TooLarge;
        case OpenResult::Damaged: break;
    }
    return Error::Payload;
}

}  // namespace

// For one recipient the header is 70 + 98 = 168 bytes, for two 266; each 43 is a 32-byte value in
// unpadded base64. The sum must match what full_header writes, since callers of encrypt_to size
// their buffer by it.
std::size_t encrypted_size(std::size_t recipient_count, std::size_t plaintext_size) {
    // Every X25519 stanza has the same length: its share and body are fixed-size.
    std::size_t stanza = std::string_view("-> X25519 \n").size() + 43 + 43 + 1;
    std::size_t header = std::string_view("age-encryption.org/v1\n--- \n").size() + 43;
    return header + recipient_count * stanza + kPayloadNonceSize + sealed_payload_size(plaintext_size);
}

std::size_t encrypted_size(std::span<const X25519Recipient> recipients, std::size_t plaintext_size) {
    return encrypted_size(recipients.size(), plaintext_size);
}

// The payload is sealed once whatever the number of recipients; each gets its own wrap of the one
// file key.
Error encrypt(std::span<const X25519Recipient> recipients, std::span<const std::uint8_t> plaintext,
              secure::SecureBytes& file) {
    file.clear();
    if (recipients.empty()) return Error::NoRecipients;
    FileKey file_key;
    random_bytes(std::span<std::uint8_t>(file_key.data(), file_key.size()));
    std::vector<Stanza> stanzas = wrap_for_all(recipients, file_key);
    write_file(stanzas, file_key, plaintext, file);
    return Error::None;
}

Error encrypt_to(std::span<const X25519Recipient> recipients, std::span<const std::uint8_t> plaintext,
                 std::span<std::uint8_t> file) {
    if (recipients.empty()) return Error::NoRecipients;
    FileKey file_key;
    random_bytes(std::span<std::uint8_t>(file_key.data(), file_key.size()));
    std::vector<Stanza> stanzas = wrap_for_all(recipients, file_key);
    std::string head = full_header(stanzas, file_key);
    // The check uses the real head, not encrypted_size, and comes before the first write, so a
    // short buffer is left untouched. In a longer one the bytes past the file keep their values.
    if (file.size() < head.size() + kPayloadNonceSize + sealed_payload_size(plaintext.size()))
        throw std::length_error("file buffer too small");
    write_file_to(head, file_key, plaintext, file.data());
    return Error::None;
}

PartedEncryption::PartedEncryption(std::span<const X25519Recipient> recipients, std::size_t plaintext_size)
    : plaintext_size_(plaintext_size) {
    if (recipients.empty()) throw std::invalid_argument("no recipients");
    FileKey file_key;
    random_bytes(std::span<std::uint8_t>(file_key.data(), file_key.size()));
    // The file key lives only as long as the constructor; later calls need just key_, the payload
    // key derived from it.
    head_ = full_header(wrap_for_all(recipients, file_key), file_key);
    std::array<std::uint8_t, kPayloadNonceSize> nonce{};
    random_bytes(nonce);
    payload_key(file_key, nonce, key_);
    head_.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
}

PartedEncryption::~PartedEncryption() = default;

std::size_t PartedEncryption::chunks() const noexcept { return payload_chunks(plaintext_size_); }

// No progress is kept between calls: the position comes from first, and the full plaintext size
// tells which chunk is the last.
std::size_t PartedEncryption::seal(std::size_t first, std::span<const std::uint8_t> piece, std::uint8_t* out) const {
    return seal_payload_piece(key_.span(), plaintext_size_, first, piece, out);
}

Error encrypt_with_passphrase(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> plaintext,
                              secure::SecureBytes& file, int work_factor) {
    file.clear();
    FileKey file_key;
    random_bytes(std::span<std::uint8_t>(file_key.data(), file_key.size()));
    std::vector<Stanza> stanzas;
    stanzas.push_back(wrap_with_passphrase(passphrase, work_factor, file_key));
    write_file(stanzas, file_key, plaintext, file);
    return Error::None;
}

Error decrypt(const X25519Identity& identity, std::span<const std::uint8_t> file, secure::SecureBytes& plaintext,
              std::size_t max_plaintext) {
    plaintext.clear();
    return read_file(
        file, [&](const Stanza& s, FileKey& k) { return identity.unwrap(s, k); },
        [&](auto key, auto sealed) { return open_payload(key, sealed, plaintext, max_plaintext); });
}

Error decrypt_to(const X25519Identity& identity, std::span<const std::uint8_t> file, std::span<std::uint8_t> plaintext,
                 std::size_t& produced, std::size_t max_plaintext) {
    produced = 0;
    // Sealing makes the payload longer than its plaintext, so a buffer of the file's size is
    // enough before the true length is known. produced is already 0 if this throws.
    if (plaintext.size() < file.size()) throw std::length_error("plaintext buffer too small");
    return read_file(
        file, [&](const Stanza& s, FileKey& k) { return identity.unwrap(s, k); },
        [&](auto key, auto sealed) { return open_payload_to(key, sealed, plaintext, produced, max_plaintext); });
}

// The file names its own work factor, so max_work_factor bounds the time and memory spent on
// deriving a key from the passphrase.
Error decrypt_with_passphrase(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> file,
                              secure::SecureBytes& plaintext, int max_work_factor, std::size_t max_plaintext) {
    plaintext.clear();
    return read_file(
        file, [&](const Stanza& s, FileKey& k) { return unwrap_with_passphrase(s, passphrase, max_work_factor, k); },
        [&](auto key, auto sealed) { return open_payload(key, sealed, plaintext, max_plaintext); });
}

}  // namespace trelvik::age
