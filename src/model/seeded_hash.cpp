/*
 * Hashes a text under a 128-bit key that is set at construction and not changed afterwards. Each
 * call starts a SipState of its own from that key, absorbs the text in eight-byte words and folds
 * the four state words into one. Values compare only between hashers with the same key: a copy
 * keeps it, a default-constructed hasher draws another.
 */
#include "model/seeded_hash.hpp"

#include <cstring>
#include <random>

#include <openssl/rand.h>

namespace trelvik {

namespace {

// `bits` must lie between 1 and 63; at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        round();
        v0 ^= word;
    }
};

// Takes at most 8 bytes, lowest first on every platform: 01 02 gives 0x0201, and no bytes give 0.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

}  // namespace

SeededStringHash::SeededStringHash() {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), sizeof key_) != 1) {
        // Without the system's generator the key still differs per hasher.
        std::random_device device;
        for (auto& part : key_) part = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
}

// SipHash-2-4 of the text under this hasher's key.
std::size_t SeededStringHash::operator()(std::string_view text) const noexcept {
    SipState s{key_[0] ^ 0x736f6d6570736575ULL, key_[1] ^ 0x646f72616e646f6dULL, key_[0] ^ 0x6c7967656e657261ULL,
               key_[1] ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t full = text.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) s.absorb(load_le(bytes + i, 8));
    // At most 7 bytes are left, so the top byte is free for the length modulo 256. For 13 bytes,
    // `full` is 8, five bytes remain and the top byte is 0x0D.
    s.absorb(load_le(bytes + full, text.size() - full) | (static_cast<std::uint64_t>(text.size()) << 56));
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.round();
    return static_cast<std::size_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
}

}  // namespace trelvik
