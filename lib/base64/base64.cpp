#include "lib/base64/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace trelvik::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// One table per position of a character in its quantum, each holding the six bits
// already shifted into place; a foreign character sets bit 24 in all four, so one
// test on the OR of a quantum finds it.
constexpr std::uint32_t kForeign = 1u << 24;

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
    auto first = static_cast<std::uint8_t>(kAlphabet[i >> 6]), second = static_cast<std::uint8_t>(kAlphabet[i & 63]);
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

// Decodes text (no padding characters in it) into out; false on a foreign character,
// an impossible length or non-zero unused bits.
bool decode_body(std::string_view text, std::uint8_t* out) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  if (n % 4 == 1) return false;
  std::size_t full = n / 4;
  std::uint32_t seen = 0;
  // Each quantum is stored as four bytes, the fourth overwritten by the next quantum;
  // the last full quantum goes byte by byte so that nothing is written past the data.
  std::size_t i = 0;
  for (; i + 1 < full; ++i, in += 4, out += 3) {
    std::uint32_t v = quantum(in);
    seen |= v;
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
      if ((v & kForeign) || (v & 0xFFFF) != 0) return false;
      out[0] = static_cast<std::uint8_t>(v >> 16);
      break;
    }
    case 3: {
      std::uint32_t v = kReverse0[in[0]] | kReverse1[in[1]] | kReverse2[in[2]];
      if ((v & kForeign) || (v & 0xFF) != 0) return false;
      out[0] = static_cast<std::uint8_t>(v >> 16);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      break;
    }
    default:
      break;
  }
  return true;
}

// The text without its padding, or nullopt when length or padding rule it out.
std::optional<std::string_view> body_of(std::string_view text, Padding padding) noexcept {
  std::string_view body = text;
  if (padding == Padding::padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (!body.empty() && body.back() == '=') body.remove_suffix(1);
    if (!body.empty() && body.back() == '=') body.remove_suffix(1);
    // "xx==" and "xxx=" are the only padded tails; a body that would need no padding
    // but has some (or "x===") fails the length check below.
    if (body.size() % 4 == 0 && body.size() != text.size()) return std::nullopt;
  }
  if (body.size() % 4 == 1) return std::nullopt;
  return body;
}

std::size_t body_decoded_size(std::size_t n) noexcept { return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1); }

}  // namespace

std::size_t encoded_size(std::size_t data_size, Padding padding) noexcept {
  if (padding == Padding::padded) return (data_size + 2) / 3 * 4;
  return data_size / 3 * 4 + (data_size % 3 == 0 ? 0 : data_size % 3 + 1);
}

void encode_to(std::span<const std::uint8_t> data, char* out, Padding padding) noexcept {
  const std::uint8_t* in = data.data();
  std::size_t full = data.size() / 3;
  for (std::size_t i = 0; i < full; ++i, in += 3, out += 4) {
    std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, &kPairs[v >> 12], 2);
    std::memcpy(out + 2, &kPairs[v & 0xFFF], 2);
  }
  std::size_t rest = data.size() % 3;
  if (rest == 0) return;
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
  if (!decode_body(*body, out.data())) return std::nullopt;
  return out;
}

}  // namespace trelvik::base64
