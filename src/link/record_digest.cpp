#include "link/record_digest.hpp"

#include <array>
#include <random>

#include <openssl/rand.h>
#include <xxhash.h>

namespace trelvik {

namespace {

// The digest's key: random bytes are what the hash asks of a secret of its own.
struct DigestSecret {
    std::array<unsigned char, 192> bytes{};
    static_assert(sizeof(bytes) >= XXH3_SECRET_SIZE_MIN);

    DigestSecret() {
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return;
        // Without the system's generator the key still differs per process.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
};

const DigestSecret& secret() {
    static const DigestSecret kSecret;
    return kSecret;
}

}  // namespace

RecordDigest record_digest(std::string_view text) noexcept {
    const DigestSecret& key = secret();
    const XXH128_hash_t hash = XXH3_128bits_withSecret(text.data(), text.size(), key.bytes.data(), key.bytes.size());
    return {hash.low64, hash.high64, text.size()};
}

}  // namespace trelvik
