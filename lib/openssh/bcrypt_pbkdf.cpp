#include "lib/openssh/bcrypt_pbkdf.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "lib/openssh/blowfish.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {
namespace {

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kSha512Size = 64;

bool sha512(std::span<const std::uint8_t> data, std::uint8_t* out) {
  unsigned int size = 0;
  return EVP_Digest(data.data(), data.size(), out, &size, EVP_sha512(), nullptr) == 1 && size == kSha512Size;
}

void bcrypt_hash(const std::uint8_t* sha2pass, const std::uint8_t* sha2salt, std::uint8_t* out) {
  static constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
  std::span<const std::uint8_t> pass(sha2pass, kSha512Size);
  std::span<const std::uint8_t> salt(sha2salt, kSha512Size);
  Blowfish state;
  state.expand_key_with_salt(pass, salt);
  for (int i = 0; i < 64; ++i) {
    state.expand_key(salt);
    state.expand_key(pass);
  }
  std::uint32_t words[8];
  std::size_t pos = 0;
  std::span<const std::uint8_t> magic(reinterpret_cast<const std::uint8_t*>(kMagic), kHashSize);
  for (auto& w : words) w = stream_word(magic, pos);
  for (int i = 0; i < 64; ++i) {
    for (int b = 0; b < 8; b += 2) state.encrypt_block(words[b], words[b + 1]);
  }
  for (int i = 0; i < 8; ++i) {  // little-endian, unlike the rest of Blowfish
    out[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    out[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
    out[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    out[4 * i + 0] = static_cast<std::uint8_t>(words[i]);
  }
  secure::wipe(words, sizeof words);
}

}  // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  std::uint32_t rounds, std::span<std::uint8_t> out) {
  if (rounds < 1 || passphrase.empty() || salt.empty() || out.empty() || out.size() > kHashSize * kHashSize ||
      salt.size() > (1u << 20)) {
    return false;
  }
  const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
  std::size_t amount = (out.size() + stride - 1) / stride;

  secure::SecretArray<kSha512Size> sha2pass;
  secure::SecretArray<kSha512Size> sha2salt;
  secure::SecretArray<kHashSize> block;
  secure::SecretArray<kHashSize> round_out;
  secure::SecureBytes count_salt(salt.begin(), salt.end());
  count_salt.resize(salt.size() + 4);
  if (!sha512(passphrase, sha2pass.data())) return false;

  std::size_t left = out.size();
  for (std::uint32_t count = 1; left > 0; ++count) {
    count_salt[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
    count_salt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
    count_salt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
    count_salt[salt.size() + 3] = static_cast<std::uint8_t>(count);
    if (!sha512(count_salt, sha2salt.data())) return false;
    bcrypt_hash(sha2pass.data(), sha2salt.data(), round_out.data());
    std::copy_n(round_out.data(), kHashSize, block.data());
    for (std::uint32_t r = 1; r < rounds; ++r) {
      if (!sha512(round_out.span(), sha2salt.data())) return false;
      bcrypt_hash(sha2pass.data(), sha2salt.data(), round_out.data());
      for (std::size_t j = 0; j < kHashSize; ++j) block.bytes[j] ^= round_out.bytes[j];
    }
    // Output byte i of this block goes to position i * stride + (count - 1).
    amount = std::min(amount, left);
    std::size_t i = 0;
    for (; i < amount; ++i) {
      std::size_t dest = i * stride + (count - 1);
      if (dest >= out.size()) break;
      out[dest] = block.bytes[i];
    }
    left -= i;
  }
  return true;
}

}  // namespace trelvik::openssh
