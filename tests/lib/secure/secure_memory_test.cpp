#include "lib/secure/secure_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace trelvik::secure {
namespace {

bool all_zero(const char* p, std::size_t n) { return std::all_of(p, p + n, [](char c) { return c == 0; }); }

TEST(SecureMemory, WipeOfPlainStringClearsWholeCapacity) {
  for (std::size_t length : {5u, 15u, 100u}) {  // small-string buffer and heap block
    std::string text(length, 'x');
    text.reserve(length + 7);
    std::size_t capacity = text.capacity();
    wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_TRUE(all_zero(text.data(), capacity + 1)) << length;
  }
}

TEST(SecureMemory, SecureStringKeepsNulTerminatorThroughEdits) {
  SecureString s("pass");
  s.push_back('!');
  s.append("word");
  EXPECT_EQ(s.view(), "pass!word");
  EXPECT_EQ(std::string(s.c_str()), "pass!word");
  s.resize(4);
  EXPECT_EQ(s, std::string_view("pass"));
  EXPECT_EQ(s.c_str()[4], '\0');
}

TEST(SecureMemory, ClearWipesTheCharactersInPlace) {
  SecureString s(std::string(64, 's'));
  const char* block = s.data();
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.data(), block);  // same block, so reading it is defined
  EXPECT_TRUE(all_zero(block, 65));
}

TEST(SecureMemory, MovedFromStringIsEmptyAndUsable) {
  SecureString a("secret");
  SecureString b(std::move(a));
  EXPECT_EQ(b.view(), "secret");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state is specified
  EXPECT_STREQ(a.c_str(), "");
  a.append("again");
  EXPECT_EQ(a.view(), "again");
}

TEST(SecureMemory, SecretArrayWipesOnScopeExit) {
  alignas(SecretArray<32>) unsigned char storage[sizeof(SecretArray<32>)];
  auto* key = new (storage) SecretArray<32>();
  std::fill(key->bytes, key->bytes + 32, 0xAB);
  key->~SecretArray();
  EXPECT_TRUE(all_zero(reinterpret_cast<const char*>(storage), sizeof(storage)));
}

}  // namespace
}  // namespace trelvik::secure
