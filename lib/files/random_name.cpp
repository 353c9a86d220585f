/*
 * Draws bytes from OpenSSL's RAND_bytes and writes each as two lowercase hex digits, high half
 * first, so 0x3A becomes "3a" and 8 bytes give 16 digits.
 */
#include "lib/files/random_name.hpp"

#include <vector>

#include <openssl/rand.h>

namespace trelvik::files {

std::optional<std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (bytes > 0 && RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace trelvik::files
