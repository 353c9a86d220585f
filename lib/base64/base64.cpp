/*
 * Converts between bytes and Base64 text, in 32-character steps where the processor has AVX2 and
 * by table lookup for whatever is left. Decoding first goes through body_of, which checks the
 * length and strips the padding, and then decode_body, which works on data characters only.
 * Encoding goes through encode_to, with the string-returning forms sizing their buffer beforehand.
 * Output pointers carry no length, so a caller must take the buffer size from encoded_size or
 * decoded_size first.
 */
#include "lib/base64/base64.hpp"

#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "lib/cpu/wide_steps.hpp"

namespace trelvik::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// One table per position of a character in its quantum, each holding the six bits
// already shifted into place; a foreign character sets bit 24 in all four, so one
// test on the OR of a quantum finds it.
constexpr std::uint32_t kForeign = 1u << 24;

// The shift is the place of the character's six bits in the 24-bit quantum: "B" is 1, so it is
// stored as 0x040000 for the first position and as 0x000001 for the last. ORing one entry from
// each table then gives the three bytes.
constexpr std::array<std::uint32_t, 256> make_reverse(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& v : table) v = kForeign;
    for (std::uint32_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return table;
}
constexpr auto kReverse0 = make_reverse(18);
constexpr auto kReverse1 = make_reverse(12);
constexpr auto kReverse2 = make_reverse(6);
constexpr auto kReverse3 = make_reverse(0);

// Two characters for every twelve bits: half the lookups of one per six.
constexpr std::array<std::uint16_t, 4096> make_pairs() {
    std::array<std::uint16_t, 4096> table{};
    for (std::uint32_t i = 0; i < 4096; ++i) {
        auto first = static_cast<std::uint8_t>(kAlphabet[i >> 6]),
             second = static_cast<std::uint8_t>(kAlphabet[i & 63]);
        // encode_to copies entries with memcpy, so the first character must lie at the lower
        // address. Entry 1 is "AB", which is 0x4241 on a little-endian machine and 0x4142 on a
        // big-endian one.
        table[i] = static_cast<std::uint16_t>(std::endian::native == std::endian::little ? first | (second << 8)
                                                                                         : (first << 8) | second);
    }
    return table;
}
constexpr auto kPairs = make_pairs();

std::uint32_t quantum(const unsigned char* in) noexcept {
    return kReverse0[in[0]] | kReverse1[in[1]] | kReverse2[in[2]] | kReverse3[in[3]];
}

void store_big_endian32(std::uint8_t* out, std::uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(out, &v, 4);
}

#if defined(__x86_64__)
// Thirty-two characters a step where the processor has the instructions (the
// nibble-table method): returns the characters consumed, a multiple of 32, and sets
// `foreign` when any of them is outside the alphabet. Each step stores 32 bytes of
// which 24 are data, so it stops while at least 32 bytes of room are left.
__attribute__((target("avx2"))) std::size_t decode_wide(const unsigned char* in, std::size_t quanta_chars,
                                                        std::uint8_t* out, bool& foreign) noexcept {
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                              -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask_2f = _mm256_set1_epi8(0x2F);
    const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                           9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i bad = _mm256_setzero_si256();
    std::size_t done = 0;
    // 44 is the smallest multiple of four that decodes to at least 32 bytes (33; 40 characters
    // give only 30), so the full store fits. At least 12 characters remain after each step, and
    // their 9 bytes overwrite the 8 filler bytes. When decoding in place, the store ends at or
    // before the next unread character.
    while (quanta_chars - done >= 44) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        // The shift works on 32-bit lanes, so bits of the neighbouring byte slip in. The mask
        // clears bit 7, which would force a zero lookup; the bit 5 it lets through does not
        // matter, since the shuffle indexes with the low four bits.
        __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask_2f);
        __m256i lo_nibbles = _mm256_and_si256(v, mask_2f);
        __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        // A character is foreign when its two nibble entries share a bit. "A" (0x41) gives 0x11 &
        // 0x04 = 0, while "=" (0x3D) gives 0x1B & 0x02, which is not zero. The result is gathered
        // and tested once after the loop.
        bad = _mm256_or_si256(bad, _mm256_and_si256(lo, hi));
        // The high nibble picks the offset from character to six-bit value: "a" is 97 - 71 = 26.
        // "+" and "/" share the nibble 2, so the comparison subtracts one for "/", which selects
        // 16 instead of 19: 47 + 16 = 63.
        __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, mask_2f), hi_nibbles));
        v = _mm256_add_epi8(v, roll);
        // Joins four six-bit values into one 24-bit number, first in pairs and then the pairs.
        // "TWFu" is 19, 22, 5, 46: 19 * 64 + 22 = 1238 and 5 * 64 + 46 = 366, then 1238 * 4096 +
        // 366 = 0x4D616E.
        v = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pack_pairs), pack_quads);
        // Puts the three bytes of each number in big-endian order, which leaves 12 data bytes at
        // the start of each 16-byte lane, then closes the gap between the lanes so that the 24
        // bytes are contiguous.
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 4 * 3), v);
        done += 32;
    }
    foreign = !_mm256_testz_si256(bad, bad);
    return done;
}

// Twenty-four bytes to thirty-two characters a step; reads 28 bytes for every 24 taken.
__attribute__((target("avx2"))) std::size_t encode_wide(const std::uint8_t* in, std::size_t size, char* out) noexcept {
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shift_lut = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                               '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                               'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                               '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    // The upper load starts at byte 12 and takes 16, so it reads up to byte 28 though only 24 are
    // used.
    while (size - done >= 28) {
        // The byte shuffle cannot cross 16-byte lanes, so each lane is loaded with its own 12
        // bytes.
        __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
        v = _mm256_shuffle_epi8(v, spread);
        // The multiplications act as a different shift for each 16-bit half: the high product
        // moves the first and third index of a group down, and the low product below moves the
        // second and fourth up. Each index ends in its own byte.
        __m256i t0 =
            _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
        __m256i t1 =
            _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
        __m256i indices = _mm256_or_si256(t0, t1);
        // Reduces each index to a slot of shift_lut: 0 to 25 become 13, 26 to 51 become 0, and 52
        // to 63 become 1 to 12. Index 30 takes slot 0 and gives "a" - 26 + 30 = "e"; index 62
        // takes slot 11 and gives "+".
        __m256i shift = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        __m256i below_26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        shift = _mm256_or_si256(shift, _mm256_and_si256(below_26, _mm256_set1_epi8(13)));
        __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(shift_lut, shift), indices);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 3 * 4), chars);
        done += 24;
    }
    return done;
}
#endif

// Decodes text (no padding characters in it) into out; false on a foreign character,
// an impossible length or non-zero unused bits.
bool decode_body(std::string_view text, std::uint8_t* out) noexcept {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    if (n % 4 == 1) return false;
#if defined(__x86_64__)
    // The wide loop consumes a multiple of 32 characters, so n % 4 is unchanged for the switch at
    // the end. in, out and n must move together.
    if (n >= 64 && cpu::wide_steps()) {
        bool foreign = false;
        std::size_t done = decode_wide(in, n / 4 * 4, out, foreign);
        if (foreign) return false;
        in += done;
        out += done / 4 * 3;
        n -= done;
    }
#endif
    std::size_t full = n / 4;
    std::uint32_t seen = 0;
    // Each quantum is stored as four bytes, the fourth overwritten by the next quantum;
    // the last full quantum goes byte by byte so that nothing is written past the data.
    std::size_t i = 0;
    for (; i + 1 < full; ++i, in += 4, out += 3) {
        std::uint32_t v = quantum(in);
        seen |= v;
        // Shifting by 8 puts the three data bytes first and pushes the foreign mark out of the
        // word, which is why seen has to take v before the store.
        store_big_endian32(out, v << 8);
    }
    if (seen & kForeign) return false;
    if (i < full) {
        std::uint32_t v = quantum(in);
        if (v & kForeign) return false;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
        in += 4;
        out += 3;
    }
    switch (n % 4) {
        case 2: {
            std::uint32_t v = kReverse0[in[0]] | kReverse1[in[1]];
            // Data ends at bit 16, so anything below it is spare and must be zero. "Zg" gives
            // 0x660000 and is accepted; "Zh" gives 0x661000 and is refused.
            if ((v & kForeign) || (v & 0xFFFF) != 0) return false;
            out[0] = static_cast<std::uint8_t>(v >> 16);
            break;
        }
        case 3: {
            std::uint32_t v = kReverse0[in[0]] | kReverse1[in[1]] | kReverse2[in[2]];
            // Here data ends at bit 8: "Zm8" gives 0x666F00, the bytes 0x66 and 0x6F, while "Zm9"
            // gives 0x666F40 and is refused.
            if ((v & kForeign) || (v & 0xFF) != 0) return false;
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        default: break;
    }
    return true;
}

// The text without its padding, or nullopt when length or padding rule it out.
std::optional<std::string_view> body_of(std::string_view text, Padding padding) noexcept {
    std::string_view body = text;
    if (padding == Padding::padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two "=" are stripped. Any further one stays in the body, and decode_body refuses
        // it as a foreign character.
        if (!body.empty() && body.back() == '=') body.remove_suffix(1);
        if (!body.empty() && body.back() == '=') body.remove_suffix(1);
        // "xx==" and "xxx=" are the only padded tails; a body that would need no padding
        // but has some (or "x===") fails the length check below.
        if (body.size() % 4 == 0 && body.size() != text.size()) return std::nullopt;
    }
    if (body.size() % 4 == 1) return std::nullopt;
    return body;
}

// Expects a length body_of has passed, so n % 4 is never 1 here: 6 characters give 3 + 1 = 4
// bytes.
std::size_t body_decoded_size(std::size_t n) noexcept { return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1); }

}  // namespace

std::size_t encoded_size(std::size_t data_size, Padding padding) noexcept {
    if (padding == Padding::padded) return (data_size + 2) / 3 * 4;
    return data_size / 3 * 4 + (data_size % 3 == 0 ? 0 : data_size % 3 + 1);
}

void encode_to(std::span<const std::uint8_t> data, char* out, Padding padding) noexcept {
    const std::uint8_t* in = data.data();
#if defined(__x86_64__)
    if (data.size() >= 64 && cpu::wide_steps()) {
        std::size_t done = encode_wide(in, data.size(), out);
        // done is a multiple of 24, so the remainder modulo 3, and with it the padding, is the
        // same as for the whole input.
        data = data.subspan(done);
        in += done;
        out += done / 3 * 4;
    }
#endif
    std::size_t full = data.size() / 3;
    for (std::size_t i = 0; i < full; ++i, in += 3, out += 4) {
        std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, &kPairs[v >> 12], 2);
        std::memcpy(out + 2, &kPairs[v & 0xFFF], 2);
    }
    std::size_t rest = data.size() % 3;
    if (rest == 0) return;
    // Absent bytes count as zero, which gives the zero spare bits that decode_body demands. The
    // single byte 0x4D becomes 0x4D0000, with indices 19 and 16, so "TQ==" when padded.
    std::uint32_t v = std::uint32_t{in[0]} << 16;
    if (rest == 2) v |= std::uint32_t{in[1]} << 8;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) out[2] = kAlphabet[(v >> 6) & 63];
    if (padding == Padding::padded) {
        if (rest == 1) out[2] = '=';
        out[3] = '=';
    }
}

std::string encode(std::span<const std::uint8_t> data, Padding padding) {
    std::string out(encoded_size(data.size(), padding), '\0');
    encode_to(data, out.data(), padding);
    return out;
}

secure::SecureString encode_secure(std::span<const std::uint8_t> data, Padding padding) {
    secure::SecureString out;
    // Sized first so that encode_to writes straight into the secure string, and no ordinary string
    // holds the text in between.
    out.resize(encoded_size(data.size(), padding));
    encode_to(data, out.data(), padding);
    return out;
}

std::optional<std::size_t> decoded_size(std::string_view text, Padding padding) noexcept {
    auto body = body_of(text, padding);
    if (!body) return std::nullopt;
    return body_decoded_size(body->size());
}

bool decode_to(std::string_view text, std::uint8_t* out, Padding padding) noexcept {
    auto body = body_of(text, padding);
    return body && decode_body(*body, out);
}

std::optional<secure::SecureBytes> decode(std::string_view text, Padding padding) {
    auto body = body_of(text, padding);
    if (!body) return std::nullopt;
    secure::SecureBytes out(body_decoded_size(body->size()));
    // The buffer is local, so partial output of a refused text is dropped here, whereas decode_to
    // leaves it with the caller.
    if (!decode_body(*body, out.data())) return std::nullopt;
    return out;
}

}  // namespace trelvik::base64
