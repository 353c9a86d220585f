/*
 * Turns bytes into checksummed Bech32 text and back. Both directions work on five-bit groups and
 * run the same polymod over the expanded lower-case prefix followed by the groups, so a text
 * checks out only if prefix, data and checksum belong together.
 */
#include "lib/age/bech32.hpp"

#include <vector>

namespace trelvik::age {
namespace {

// A character's index is its five-bit value. The separator '1' is not among them.
constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Keeps a 30-bit remainder: the top five bits are taken out before the shift, and each one that is
// set mixes in its generator. A text with a correct checksum ends at 1.
std::uint32_t polymod(std::span<const std::uint8_t> values) {
    static constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (auto v : values) {
        std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i) {
            if ((top >> i) & 1) chk ^= kGen[i];
        }
    }
    return chk;
}

// High three bits of each character, a zero, then the low five bits: "age" gives 3 3 3 0 1 7 5.
secure::SecureBytes expand_prefix(std::string_view lower_prefix) {
    secure::SecureBytes out;
    for (char c : lower_prefix) out.push_back(std::uint8_t(static_cast<unsigned char>(c) >> 5));
    out.push_back(0);
    for (char c : lower_prefix) out.push_back(std::uint8_t(static_cast<unsigned char>(c) & 31));
    return out;
}

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

secure::SecureString bech32_encode(std::string_view prefix, std::span<const std::uint8_t> data, bool upper) {
    std::string lower_prefix;
    for (char c : prefix) lower_prefix.push_back(to_lower(c));
    // Eight-bit bytes to five-bit groups, the last group padded with zero bits.
    secure::SecureBytes groups;
    std::uint32_t acc = 0;
    int bits = 0;
    for (auto b : data) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            groups.push_back(std::uint8_t((acc >> bits) & 31));
        }
    }
    // The byte 0xFF gives the group 31 and leaves three bits, 111, which become 11100, or 28.
    if (bits > 0) groups.push_back(std::uint8_t((acc << (5 - bits)) & 31));
    secure::SecureBytes values = expand_prefix(lower_prefix);
    values.insert(values.end(), groups.begin(), groups.end());
    // Six zeros hold the checksum's place, so that putting the real groups there brings polymod to
    // 1.
    values.insert(values.end(), 6, 0);
    std::uint32_t mod = polymod(values) ^ 1;
    secure::SecureString out;
    out.reserve(lower_prefix.size() + 1 + groups.size() + 6);
    out.append(lower_prefix);
    out.push_back('1');
    for (auto g : groups) out.push_back(kCharset[g]);
    for (int i = 0; i < 6; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
    // Upper case comes last because the checksum is computed over the lower-case prefix.
    if (upper) {
        for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] = to_upper(out.data()[i]);
    }
    secure::wipe(&acc, sizeof acc);
    return out;
}

std::optional<Bech32Decoded> bech32_decode(std::string_view text) {
    bool has_lower = false, has_upper = false;
    for (char c : text) {
        if (c < 33 || c > 126) return std::nullopt;
        if (c >= 'a' && c <= 'z') has_lower = true;
        if (c >= 'A' && c <= 'Z') has_upper = true;
    }
    if (has_lower && has_upper) return std::nullopt;
    // The last '1' is the separator, since the data part cannot contain one while the prefix may.
    // At least the six checksum characters must follow it.
    std::size_t sep = text.rfind('1');
    if (sep == std::string_view::npos || sep == 0 || text.size() - sep - 1 < 6) return std::nullopt;
    std::string lower_prefix;
    for (char c : text.substr(0, sep)) lower_prefix.push_back(to_lower(c));
    secure::SecureBytes values = expand_prefix(lower_prefix);
    std::size_t prefix_values = values.size();
    for (char c : text.substr(sep + 1)) {
        char l = to_lower(c);
        const char* hit = nullptr;
        for (const char* p = kCharset; *p != '\0'; ++p) {
            if (*p == l) {
                hit = p;
                break;
            }
        }
        if (hit == nullptr) return std::nullopt;
        values.push_back(std::uint8_t(hit - kCharset));
    }
    if (polymod(values) != 1) return std::nullopt;
    Bech32Decoded out;
    out.prefix = std::string(text.substr(0, sep));
    // Five-bit groups back to bytes; leftover padding must be under a byte and all zero.
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = prefix_values; i + 6 < values.size(); ++i) {
        acc = (acc << 5) | values[i];
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.data.push_back(std::uint8_t((acc >> bits) & 0xFF));
        }
    }
    // The groups 31 and 28 give 0xFF with two zero bits left and pass; 31 and 29 leave 01 and are
    // refused, so one byte string has one spelling. Five or more leftover bits would mean a
    // needless group.
    bool clean = bits < 5 && ((acc << (8 - bits)) & 0xFF) == 0;
    secure::wipe(&acc, sizeof acc);
    if (!clean) return std::nullopt;
    return out;
}

}  // namespace trelvik::age
