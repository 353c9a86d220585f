#include "lib/base64/base64.hpp"

#include <array>

namespace trelvik::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

// Decodes text (no padding characters in it) into out; false on a foreign character,
// an impossible length or non-zero unused bits.
bool decode_body(std::string_view text, std::uint8_t* out) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  if (n % 4 == 1) return false;
  std::size_t full = n / 4;
  for (std::size_t i = 0; i < full; ++i, in += 4, out += 3) {
    std::uint8_t a = kReverse[in[0]], b = kReverse[in[1]], c = kReverse[in[2]], d = kReverse[in[3]];
    if ((a | b | c | d) & 0x80) return false;
    std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  switch (n % 4) {
    case 2: {
      std::uint8_t a = kReverse[in[0]], b = kReverse[in[1]];
      if ((a | b) & 0x80 || (b & 0x0F) != 0) return false;
      out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
      break;
    }
    case 3: {
      std::uint8_t a = kReverse[in[0]], b = kReverse[in[1]], c = kReverse[in[2]];
      if ((a | b | c) & 0x80 || (c & 0x03) != 0) return false;
      out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
      out[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
      break;
    }
    default:
      break;
  }
  return true;
}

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
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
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

std::optional<secure::SecureBytes> decode(std::string_view text, Padding padding) {
  std::string_view body = text;
  if (padding == Padding::padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (!body.empty() && body.back() == '=') body.remove_suffix(1);
    if (!body.empty() && body.back() == '=') body.remove_suffix(1);
    // "xx==" and "xxx=" are the only padded tails; a body that would need no padding
    // but has some (or "x===") fails the length check below.
    if (body.size() % 4 == 0 && body.size() != text.size()) return std::nullopt;
  } else if (text.size() % 4 == 1) {
    return std::nullopt;
  }
  if (body.size() % 4 == 1) return std::nullopt;
  std::size_t out_size = body.size() / 4 * 3 + (body.size() % 4 == 0 ? 0 : body.size() % 4 - 1);
  secure::SecureBytes out(out_size);
  if (!decode_body(body, out.data())) return std::nullopt;
  return out;
}

}  // namespace trelvik::base64
