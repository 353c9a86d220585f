/*
 * Derives key bytes from a passphrase and a salt by many chained bcrypt hashes. bcrypt_pbkdf
 * hashes the passphrase once, and start_block gives each block its first salt from the salt and
 * the block's number. In every round the block's hash is folded into its sum, and the SHA-512 of
 * that hash is the salt of the next round, so rounds cannot be reordered or skipped. The finished
 * sums are then scattered over the output.
 */
#include "lib/openssh/bcrypt_pbkdf.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "lib/openssh/blowfish.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {
namespace {

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kSha512Size = 64;
// Exactly 32 characters, so it fills the eight words of finish_hash; kHashSize leaves out the
// terminating zero.
constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";

using Sha512 = secure::SecretArray<kSha512Size>;
using Hash = secure::SecretArray<kHashSize>;

bool sha512(std::span<const std::uint8_t> data, Sha512& out) {
    unsigned int size = 0;
    return EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_sha512(), nullptr) == 1 && size == kSha512Size;
}

// The last part of bcrypt_hash: encrypt the magic text 64 times with the schedule and
// store the words little-endian, unlike the rest of Blowfish.
void finish_hash(const Blowfish& state, Hash& out) {
    std::uint32_t words[8];
    std::size_t pos = 0;
    std::span<const std::uint8_t> magic(reinterpret_cast<const std::uint8_t*>(kMagic), kHashSize);
    // pos carries on from call to call, so the eight words take bytes 0 to 31 in order without
    // wrapping.
    for (auto& w : words) w = stream_word(magic, pos);
    for (int i = 0; i < 64; ++i) {
        // Each pair of words is a block of its own and is encrypted 64 times over its own result;
        // the four pairs never mix.
        for (int b = 0; b < 8; b += 2) state.encrypt_block(words[b], words[b + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        out.bytes[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
        out.bytes[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        out.bytes[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        out.bytes[4 * i + 0] = static_cast<std::uint8_t>(words[i]);
    }
    secure::wipe(words, sizeof words);
}

// bcrypt_hash for two salts at once (the two output blocks of a key are independent).
void bcrypt_hash_pair(const Sha512& pass, const Sha512& salt_a, const Sha512& salt_b, Hash& out_a, Hash& out_b) {
    Blowfish a, b;
    Blowfish::expand_key_with_salt_pair(a, b, pass.span(), salt_a.span(), salt_b.span());
    // Salt first, then passphrase, as in bcrypt_hash: the two functions must stay the same step
    // for step, or a block's value would depend on whether it was computed in a pair.
    for (int i = 0; i < 64; ++i) {
        Blowfish::expand_key_pair(a, b, salt_a.span(), salt_b.span());
        Blowfish::expand_key_pair(a, b, pass.span(), pass.span());
    }
    finish_hash(a, out_a);
    finish_hash(b, out_b);
}

// The same hash for a single block, used for the last one when the number of blocks is odd.
void bcrypt_hash(const Sha512& pass, const Sha512& salt, Hash& out) {
    Blowfish state;
    state.expand_key_with_salt(pass.span(), salt.span());
    for (int i = 0; i < 64; ++i) {
        state.expand_key(salt.span());
        state.expand_key(pass.span());
    }
    finish_hash(state, out);
}

// One output block per `count`: the XOR of `rounds` chained bcrypt_hash results.
struct Block {
    Sha512 salt;
    Hash round_out;
    Hash sum;
};

bool start_block(std::span<const std::uint8_t> salt, std::uint32_t count, secure::SecureBytes& count_salt,
                 Block& block) {
    // assign drops what the previous block left, so one buffer serves all blocks. The number
    // follows the salt big-endian: block 1 appends 00 00 00 01.
    count_salt.assign(salt.begin(), salt.end());
    count_salt.push_back(static_cast<std::uint8_t>(count >> 24));
    count_salt.push_back(static_cast<std::uint8_t>(count >> 16));
    count_salt.push_back(static_cast<std::uint8_t>(count >> 8));
    count_salt.push_back(static_cast<std::uint8_t>(count));
    return sha512(count_salt, block.salt);
}

void fold(Block& block, bool first) {
    // The first round overwrites the sum, so its earlier content does not matter, even when the
    // Block was used for an earlier pair.
    if (first) {
        std::copy_n(block.round_out.data(), kHashSize, block.sum.data());
    } else {
        for (std::size_t j = 0; j < kHashSize; ++j) block.sum.bytes[j] ^= block.round_out.bytes[j];
    }
}

}  // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out, const std::stop_token& stop) {
    if (rounds < 1 || passphrase.empty() || salt.empty() || out.empty() || out.size() > kHashSize * kHashSize ||
        salt.size() > (1u << 20)) {
        return false;
    }
    // stride is the number of blocks and amount the bytes taken from each, both rounded up. For 48
    // bytes of output, stride is 79 / 32 = 2 and amount is 49 / 2 = 24.
    const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
    const std::size_t amount = (out.size() + stride - 1) / stride;

    Sha512 pass;
    if (!sha512(passphrase, pass)) return false;
    secure::SecureBytes count_salt;
    Block blocks[2];

    // Output byte i of block `count` goes to position i * stride + (count - 1); there are
    // `stride` blocks, computed two at a time.
    for (std::uint32_t count = 1; count <= stride; count += 2) {
        // With three blocks, the first pass computes 1 and 2 together and the second computes 3
        // alone.
        const bool pair = count + 1 <= stride;
        if (!start_block(salt, count, count_salt, blocks[0])) return false;
        if (pair && !start_block(salt, count + 1, count_salt, blocks[1])) return false;
        for (std::uint32_t r = 0; r < rounds; ++r) {
            // Blocks finished in earlier passes are already in out by now, so after false its
            // content is no usable key.
            if (stop.stop_requested()) return false;
            if (pair) {
                bcrypt_hash_pair(pass, blocks[0].salt, blocks[1].salt, blocks[0].round_out, blocks[1].round_out);
            } else {
                bcrypt_hash(pass, blocks[0].salt, blocks[0].round_out);
            }
            for (int k = 0; k < (pair ? 2 : 1); ++k) {
                fold(blocks[k], r == 0);
                // The last round needs no further salt, so the hash is left out there.
                if (r + 1 < rounds && !sha512(blocks[k].round_out.span(), blocks[k].salt)) return false;
            }
        }
        for (int k = 0; k < (pair ? 2 : 1); ++k) {
            for (std::size_t i = 0; i < amount; ++i) {
                std::size_t dest = i * stride + (count + k - 1);
                // Rounding up can reach past the end: for 33 bytes stride is 2 and amount 17, and
                // byte 16 of the second block would go to position 33, so it is dropped.
                if (dest < out.size()) out[dest] = blocks[k].sum.bytes[i];
            }
        }
    }
    return true;
}

}  // namespace trelvik::openssh
