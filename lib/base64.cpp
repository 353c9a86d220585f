/*
 * Converts bytes to Base64 text and back with tables built at compile time. Encoding turns three
 * bytes into two 12-bit halves, looks each up as a pair of characters, then handles one or two
 * leftover bytes. Decoding checks the length and padding first, sizes the output, and works
 * through the whole text without stopping early; marks of invalid input gather in one byte that is
 * tested at the end.
 */
#include "lib/base64.hpp"

#include <array>

namespace trelvik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

// Two output characters per table entry: 12 input bits at a time.
struct PairTable {
  std::array<char, 4096 * 2> chars{};
  constexpr PairTable() {
    for (int i = 0; i < 4096; ++i) {
      chars[2 * i] = kAlphabet[i >> 6];
      chars[2 * i + 1] = kAlphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs{};

inline void put_pair(char* out, std::uint32_t twelve_bits) noexcept {
  out[0] = kPairs.chars[2 * twelve_bits];
  out[1] = kPairs.chars[2 * twelve_bits + 1];
}

}  // namespace

std::size_t base64_encoded_size(std::size_t n, Base64Padding padding) noexcept {
  if (padding == Base64Padding::Padded) return (n + 2) / 3 * 4;
  // One leftover byte needs two characters and two need three, so 4 bytes give 4 + 2 = 6
  // characters unpadded, against 8 padded.
  return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

void base64_encode_to(std::span<const std::uint8_t> data, char* out, Base64Padding padding) noexcept {
  const std::uint8_t* in = data.data();
  std::size_t full = data.size() / 3;
  for (std::size_t i = 0; i < full; ++i, in += 3, out += 4) {
    std::uint32_t v = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    put_pair(out, v >> 12);
    put_pair(out + 2, v & 0xFFF);
  }
  std::size_t rest = data.size() % 3;
  if (rest == 1) {
    *out++ = kAlphabet[in[0] >> 2];
    *out++ = kAlphabet[(in[0] & 3) << 4];
    if (padding == Base64Padding::Padded) { *out++ = '='; *out++ = '='; }
  } else if (rest == 2) {
    *out++ = kAlphabet[in[0] >> 2];
    *out++ = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    *out++ = kAlphabet[(in[1] & 15) << 2];
    if (padding == Base64Padding::Padded) *out++ = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> data, Base64Padding padding) {
  std::string out(base64_encoded_size(data.size(), padding), '\0');
  base64_encode_to(data, out.data(), padding);
  return out;
}

// An upper bound, never below what base64_decode produces: 6 characters give 6 here, though they
// decode to 4 bytes.
std::size_t base64_decoded_size_bound(std::size_t text_size) noexcept { return text_size / 4 * 3 + 3; }

bool base64_decode(std::string_view text, SecureBytes& out, Base64Padding padding) {
  out.clear();
  std::size_t n = text.size();
  std::size_t pad = 0;
  if (padding == Base64Padding::Padded) {
    if (n % 4 != 0) return false;
    if (n >= 1 && text[n - 1] == '=') ++pad;
    // The two tests are independent, so "QU=B" also counts one. Its "=" then stays inside the
    // three body characters, where the table marks it invalid.
    if (n >= 2 && text[n - 2] == '=') ++pad;
  } else if (n % 4 == 1) {
    return false;
  }
  std::size_t body = n - pad;  // characters that carry data
  std::size_t tail = body % 4;  // 0, 2 or 3 data characters in the last quantum
  if (tail == 1) return false;
  std::size_t full = body / 4;
  out.resize(full * 3 + (tail == 0 ? 0 : tail - 1));
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* dst = out.data();
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < full; ++i, in += 4, dst += 3) {
    std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
    // Valid entries are at most 63, so only kInvalid can set bit 7, and the OR keeps that bit
    // through all later steps. Until the final test, out may hold meaningless bytes.
    bad |= a | b | c | d;
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
    dst[0] = std::uint8_t(v >> 16);
    dst[1] = std::uint8_t(v >> 8);
    dst[2] = std::uint8_t(v);
  }
  if (tail == 2) {
    std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]];
    bad |= a | b;
    // Two characters carry 12 bits for one byte, so the low four of b are spare. "QQ" (16, 16)
    // gives 0x41, while "QR" (16, 17) would give the same byte and is refused.
    if ((b & 0x0F) != 0) bad |= 0x80;  // bits that carry no data must be zero
    dst[0] = std::uint8_t((a << 2) | ((b & 0x3F) >> 4));
  } else if (tail == 3) {
    std::uint8_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]];
    bad |= a | b | c;
    if ((c & 0x03) != 0) bad |= 0x80;
    dst[0] = std::uint8_t((a << 2) | ((b & 0x3F) >> 4));
    dst[1] = std::uint8_t(((b & 0x0F) << 4) | ((c & 0x3F) >> 2));
  }
  // '=' decodes as invalid, so padding anywhere but the end is refused above;
  // a padded text must also pad exactly the missing characters.
  if (padding == Base64Padding::Padded && pad != 0 && tail + pad != 4) bad |= 0x80;
  if (bad & 0x80) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace trelvik
