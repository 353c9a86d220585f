// age files from outside: the header reader, decryption with a fixed X25519 identity and
// a fixed passphrase, and the round trip of the input as a plaintext. scrypt runs only up
// to work factor 10 (1 MiB, a few milliseconds); a file that asks for more is refused
// before any work.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/age/age.hpp"
#include "lib/age/header.hpp"

namespace age = trelvik::age;
using trelvik::secure::SecureBytes;

namespace {

// The identity and passphrase of the public conformance vectors, so that their files
// in the corpus open.
constexpr std::string_view kIdentity = "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
constexpr std::string_view kPassphrase = "password";
constexpr int kMaxWorkFactor = 10;
constexpr std::size_t kMaxPlaintext = 1 << 20;

const age::X25519Identity& identity() {
    static const age::X25519Identity id = *age::X25519Identity::parse(kIdentity);
    return id;
}

std::span<const std::uint8_t> passphrase() {
    return {reinterpret_cast<const std::uint8_t*>(kPassphrase.data()), kPassphrase.size()};
}

std::span<const std::uint8_t> view(const SecureBytes& bytes) { return {bytes.data(), bytes.size()}; }

bool equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// A header has exactly one text: what was read is what would be written.
void check_header(std::span<const std::uint8_t> file) {
    age::Header header;
    if (!age::parse_header(file, header)) return;
    if (header.mac_covered > header.payload_start || header.payload_start > file.size()) std::abort();
    const std::string text = age::header_without_mac(header.stanzas);
    const std::string_view covered(reinterpret_cast<const char*>(file.data()), header.mac_covered);
    if (text != covered) std::abort();
}

// Both ways of decrypting give the same verdict and plaintext; a plaintext is never
// longer than the file, nor than the limit.
void decrypt(std::span<const std::uint8_t> file) {
    SecureBytes plain;
    const age::Error error = age::decrypt(identity(), file, plain, kMaxPlaintext);
    std::vector<std::uint8_t> into(file.size());
    std::size_t produced = 0;
    const age::Error error_to = age::decrypt_to(identity(), file, into, produced, kMaxPlaintext);
    if (error != error_to) std::abort();
    if (error == age::Error::None) {
        if (plain.size() > file.size() || plain.size() > kMaxPlaintext) std::abort();
        if (!equal(view(plain), std::span<const std::uint8_t>(into.data(), produced))) std::abort();
    }

    SecureBytes by_passphrase;
    const age::Error perror =
        age::decrypt_with_passphrase(passphrase(), file, by_passphrase, kMaxWorkFactor, kMaxPlaintext);
    if (perror == age::Error::None && by_passphrase.size() > file.size()) std::abort();
    // One file cannot open both ways: a passphrase stanza stands alone.
    if (perror == age::Error::None && error == age::Error::None) std::abort();
}

void round_trip(std::span<const std::uint8_t> plaintext) {
    const std::vector<age::X25519Recipient> recipients = {identity().recipient()};
    SecureBytes file;
    if (age::encrypt(recipients, plaintext, file) != age::Error::None) std::abort();
    if (file.size() != age::encrypted_size(recipients, plaintext.size())) std::abort();
    SecureBytes back;
    if (age::decrypt(identity(), view(file), back) != age::Error::None || !equal(view(back), plaintext)) std::abort();

    SecureBytes locked;
    if (age::encrypt_with_passphrase(passphrase(), plaintext, locked, 1) != age::Error::None) std::abort();
    SecureBytes opened;
    if (age::decrypt_with_passphrase(passphrase(), view(locked), opened, 1) != age::Error::None ||
        !equal(view(opened), plaintext))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    check_header(input);
    decrypt(input);
    round_trip(input);
    return 0;
}
