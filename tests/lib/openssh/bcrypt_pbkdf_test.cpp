/*
 * Compares bcrypt_pbkdf with known outputs and checks that it refuses parameters for which it has
 * no result. The caller sizes the output buffer, and that size is the number of bytes derived. The
 * return value tells whether the parameters were accepted.
 */
#include "lib/openssh/bcrypt_pbkdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {
namespace {

// Writes the high four bits first, two lower-case digits a byte, to match the expected strings:
// 0x5b gives "5b".
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Values computed with python3-bcrypt's kdf, an independent implementation.
TEST(BcryptPbkdf, MatchesKnownValues) {
    // The sizes matter because the function works in blocks of 32 bytes: 1 uses part of a block,
    // 32 just one, 48 and 64 need two and 100 needs four. Passwords with a NUL inside are built
    // with an explicit length, or they would end there.
    struct Case {
        std::string pass, salt;
        std::uint32_t rounds;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"password", "salt", 4, 32, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1"},
        {"password", "salt", 1, 48,
         "7aecf4a3148069a4e52b28a060c4da05492ede72bf0caa4f6a2a4e5f1252a24ccb8a85077baa90b67b3a2bd1b2bb0d1c"},
        {std::string("\0pass\xff", 6), std::string(16, '\x01'), 16, 48,
         "369c5e398861a0ec78de053200019e16d45dd5efb7fb363dd6956d53b797785f8f3ed56e4bb8fd6a8a610e22866855f3"},
        {"p", "s", 2, 1, "11"},
        {"correct horse battery staple", "0123456789abcdef", 16, 64,
         "94848f7f274c333fc71b71f46d7ae94e916dc549be8d530cd0bc5f64760394ee342d656e10ba6041c4358409a758aeac"
         "ca4ff0e74ae41ea1c4cad206aed9b7f0"},
        {std::string(100, 'x'), std::string(40, 'y'), 3, 100,
         "541c1f19c3fedf124c4135802204babb649881312de5f529b6802e7cb92e7993376d99f6693f2c9ef0c3ed0a50d17d68"
         "ad8b0864d4f33e6a062b7666b66ff7a54a4011a272295c6a761d15d4a4ea9dcf3c68eb9b6ffb6f943060acf7572b352c"
         "988c4b87"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(c.size);
        ASSERT_TRUE(bcrypt_pbkdf(secure::as_bytes(c.pass), secure::as_bytes(c.salt), c.rounds, out));
        EXPECT_EQ(hex(out), c.expected) << c.pass << " " << c.rounds << " " << c.size;
    }
}

// Each call spoils one parameter and leaves the others usable: no rounds, an empty password, an
// empty salt, no output, and 1025 bytes, one more than 32 blocks of 32.
TEST(BcryptPbkdf, RefusesUndefinedParameters) {
    std::vector<std::uint8_t> out(32), big(1025);
    auto pass = secure::as_bytes("pass");
    auto salt = secure::as_bytes("salt");
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 0, out));
    EXPECT_FALSE(bcrypt_pbkdf({}, salt, 4, out));
    EXPECT_FALSE(bcrypt_pbkdf(pass, {}, 4, out));
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 4, std::span<std::uint8_t>()));
    EXPECT_FALSE(bcrypt_pbkdf(pass, salt, 4, big));
}

}  // namespace
}  // namespace trelvik::openssh
