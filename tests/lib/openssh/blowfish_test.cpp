#include "lib/openssh/blowfish.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace trelvik::openssh {
namespace {

std::vector<std::uint8_t> hex(const char* text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; text[i] && text[i + 1]; i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
  }
  return out;
}

// The published Blowfish test vectors (key, plaintext, ciphertext) for the plain key
// schedule, which is expand_key on the initial state.
TEST(Blowfish, PublishedVectors) {
  struct Case {
    const char* key;
    std::uint32_t plain[2];
    std::uint32_t cipher[2];
  } cases[] = {
      {"0000000000000000", {0x00000000, 0x00000000}, {0x4EF99745, 0x6198DD78}},
      {"FFFFFFFFFFFFFFFF", {0xFFFFFFFF, 0xFFFFFFFF}, {0x51866FD5, 0xB85ECB8A}},
      {"3000000000000000", {0x10000000, 0x00000001}, {0x7D856F9A, 0x613063F2}},
      {"0123456789ABCDEF", {0x11111111, 0x11111111}, {0x61F9C380, 0x2281B096}},
      {"FEDCBA9876543210", {0x01234567, 0x89ABCDEF}, {0x0ACEAB0F, 0xC6A0A28D}},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", {0xFEDCBA98, 0x76543210}, {0x05044B62, 0xFA52D080}},
  };
  for (const auto& c : cases) {
    Blowfish bf;
    bf.expand_key(hex(c.key));
    std::uint32_t l = c.plain[0], r = c.plain[1];
    bf.encrypt_block(l, r);
    EXPECT_EQ(l, c.cipher[0]) << c.key;
    EXPECT_EQ(r, c.cipher[1]) << c.key;
    bf.decrypt_block(l, r);
    EXPECT_EQ(l, c.plain[0]);
    EXPECT_EQ(r, c.plain[1]);
  }
}

TEST(Blowfish, StreamWordWrapsAroundShortData) {
  const std::uint8_t data[] = {1, 2, 3};
  std::size_t pos = 0;
  EXPECT_EQ(stream_word(data, pos), 0x01020301u);
  EXPECT_EQ(stream_word(data, pos), 0x02030102u);
  EXPECT_EQ(pos, 2u);
}

}  // namespace
}  // namespace trelvik::openssh
