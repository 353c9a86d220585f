#include "lib/openssh/private_key.hpp"

#include <openssl/rand.h>

#include <algorithm>

#include "lib/openssh/bcrypt_pbkdf.hpp"
#include "lib/openssh/kdf_limits.hpp"
#include "lib/openssh/key_cipher.hpp"
#include "lib/openssh/key_types.hpp"
#include "lib/openssh/wire.hpp"

namespace trelvik::openssh {
namespace {

constexpr std::uint8_t kMagic[] = {'o', 'p', 'e', 'n', 's', 's', 'h', '-', 'k', 'e', 'y', '-', 'v', '1', '\0'};
constexpr std::size_t kSaltSize = 16;

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

bool derive(const CipherInfo& cipher, std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
            std::uint32_t rounds, secure::SecureBytes& key_iv, const std::stop_token& stop = {}) {
    key_iv.assign(cipher.key_size + cipher.iv_size, 0);
    return bcrypt_pbkdf(passphrase, salt, rounds, key_iv, stop);
}

// The private section before encryption: two equal random check numbers, the record,
// the comment, and padding 1, 2, 3, ... up to the block size. False when the random
// number generator fails.
bool write_section(const PrivateKey& key, std::size_t block_size, secure::SecureBytes& plain) {
    secure::SecretArray<4> check;
    if (RAND_bytes(check.data(), 4) != 1) return false;
    plain.reserve(8 + key.record.size() + 4 + key.comment.size() + block_size);
    WireWriter section(plain);
    section.raw(check.span());
    section.raw(check.span());
    section.raw(key.record);
    section.string(key.comment);
    for (std::uint8_t pad = 1; plain.size() % block_size != 0; ++pad) section.u8(pad);
    return true;
}

}  // namespace

std::optional<KeyContainer> read_container(std::span<const std::uint8_t> bytes) {
    WireReader r(bytes);
    std::span<const std::uint8_t> magic;
    if (!r.raw(sizeof kMagic, magic) || !std::equal(magic.begin(), magic.end(), kMagic)) return std::nullopt;
    KeyContainer c;
    std::string_view cipher, kdf;
    std::span<const std::uint8_t> kdf_options, public_blob, section;
    std::uint32_t count = 0;
    if (!r.string(cipher) || !r.string(kdf) || !r.string(kdf_options) || !r.u32(count) || count != 1 ||
        !r.string(public_blob) || !r.string(section)) {
        return std::nullopt;
    }
    if (!is_supported_public_blob(public_blob)) return std::nullopt;
    c.cipher = cipher;
    c.kdf = kdf;
    if (cipher == "none") {
        if (kdf != "none" || !kdf_options.empty() || !r.at_end()) return std::nullopt;
    } else if (kdf == "none") {
        return std::nullopt;
    } else if (kdf == "bcrypt") {
        WireReader options(kdf_options);
        std::span<const std::uint8_t> salt;
        if (!options.string(salt) || !options.u32(c.rounds) || !options.at_end()) return std::nullopt;
        c.salt = copy(salt);
    }
    c.public_blob = copy(public_blob);
    c.section.assign(section.begin(), section.end());
    c.tag = copy(r.rest());
    return c;
}

std::optional<PrivateKey> open_private_key(const KeyContainer& container, std::span<const std::uint8_t> passphrase,
                                           const std::stop_token& stop) {
    const CipherInfo* cipher = find_cipher(container.cipher);
    if (cipher == nullptr || !container_cost_error(container).empty()) return std::nullopt;
    secure::SecureBytes key_iv;
    if (container.encrypted() &&
        (container.kdf != "bcrypt" || !derive(*cipher, passphrase, container.salt, container.rounds, key_iv, stop))) {
        return std::nullopt;
    }
    secure::SecureBytes plain;
    if (!decrypt_section(*cipher, key_iv, container.section, container.tag, plain)) return std::nullopt;

    WireReader r(plain);
    std::uint32_t check1 = 0, check2 = 0;
    KeyRecord record;
    std::span<const std::uint8_t> comment;
    if (!r.u32(check1) || !r.u32(check2) || check1 != check2) return std::nullopt;
    if (!read_key_record(r, record) || !record_matches_public_blob(record, container.public_blob)) return std::nullopt;
    if (!r.string(comment)) return std::nullopt;
    std::span<const std::uint8_t> padding = r.rest();
    for (std::size_t i = 0; i < padding.size(); ++i) {
        if (padding[i] != static_cast<std::uint8_t>(i + 1)) return std::nullopt;
    }
    PrivateKey key;
    key.public_blob = container.public_blob;
    key.record.assign(record.bytes.begin(), record.bytes.end());
    key.comment.assign(comment.begin(), comment.end());
    return key;
}

std::optional<secure::SecureBytes> seal_private_key(const PrivateKey& key, std::span<const std::uint8_t> passphrase,
                                                    std::string_view cipher_name, std::uint32_t rounds,
                                                    std::string& error) {
    const CipherInfo* cipher = find_cipher(cipher_name);
    if (cipher == nullptr || cipher->mode == CipherMode::none) {
        error = "unsupported cipher for key encryption";
        return std::nullopt;
    }
    std::uint8_t salt[kSaltSize];
    secure::SecureBytes plain;
    if (RAND_bytes(salt, sizeof salt) != 1 || !write_section(key, cipher->block_size, plain)) {
        error = "random number generator failed";
        return std::nullopt;
    }

    secure::SecureBytes key_iv;
    if (!derive(*cipher, passphrase, salt, rounds, key_iv)) {
        error = "key derivation failed";
        return std::nullopt;
    }
    secure::SecureBytes options;
    WireWriter kdf_options(options);
    kdf_options.string(std::span<const std::uint8_t>(salt));
    kdf_options.u32(rounds);

    secure::SecureBytes out;
    WireWriter w(out);
    w.raw(kMagic);
    w.string(cipher->name);
    w.string("bcrypt");
    w.string(options);
    w.u32(1);
    w.string(key.public_blob);
    w.u32(static_cast<std::uint32_t>(plain.size()));
    if (!encrypt_section(*cipher, key_iv, plain, out)) {
        error = "key encryption failed";
        return std::nullopt;
    }
    return out;
}

std::optional<secure::SecureBytes> plain_private_key(const PrivateKey& key) {
    secure::SecureBytes plain;
    if (!write_section(key, 8, plain)) return std::nullopt;
    secure::SecureBytes out;
    WireWriter w(out);
    w.raw(kMagic);
    w.string("none");
    w.string("none");
    w.string(std::string_view());
    w.u32(1);
    w.string(key.public_blob);
    w.string(plain);
    return out;
}

}  // namespace trelvik::openssh
