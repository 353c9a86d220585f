/*
 * Tests the Blowfish cipher and the key schedules built on it. Known vectors fix the plain
 * schedule with encryption and decryption, and the single schedules then serve as the measure for
 * the pair versions that handle two states at once. A last test covers how key and salt bytes are
 * read as a repeating stream of words.
 */
#include "lib/openssh/blowfish.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace trelvik::openssh {
namespace {

// Two digits make a byte, so "00112233" gives 00 11 22 33. The loop looks at the second digit only
// if the first is not the terminator, and a single digit left at the end is dropped.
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
        // A new object for each case, since expand_key works on the state it finds and an earlier
        // key would change the result.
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

// The lock-step pair must leave each state exactly as the one-state schedule does.
TEST(Blowfish, PairScheduleEqualsTwoSingleSchedules) {
    // The inputs have different lengths, 8 bytes for the keys and 4 and 6 for the salts, so the
    // two halves of a pair wrap around at different points and must keep separate positions.
    const auto key_a = hex("0123456789ABCDEF"), key_b = hex("F0E1D2C3B4A59687"), salt_a = hex("00112233"),
               salt_b = hex("8899AABBCCDD");
    Blowfish a, b, single_a, single_b;
    // Both states share key_a here and differ in the salt. The next call gives each its own key,
    // with salt_a serving as the key of the first.
    Blowfish::expand_key_with_salt_pair(a, b, key_a, salt_a, salt_b);
    Blowfish::expand_key_pair(a, b, salt_a, key_b);
    single_a.expand_key_with_salt(key_a, salt_a);
    single_a.expand_key(salt_a);
    single_b.expand_key_with_salt(key_a, salt_b);
    single_b.expand_key(key_b);
    // The states are compared by what they encrypt: equal states must turn the same four blocks
    // into the same output.
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t l1 = i, r1 = ~i, l2 = i, r2 = ~i, l3 = i, r3 = ~i, l4 = i, r4 = ~i;
        a.encrypt_block(l1, r1);
        single_a.encrypt_block(l2, r2);
        b.encrypt_block(l3, r3);
        single_b.encrypt_block(l4, r4);
        EXPECT_EQ(l1, l2);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(l3, l4);
        EXPECT_EQ(r3, r4);
    }
}

TEST(Blowfish, StreamWordWrapsAroundShortData) {
    const std::uint8_t data[] = {1, 2, 3};
    std::size_t pos = 0;
    // Four bytes are taken from three, highest first: 1, 2, 3 and again 1, which leaves pos at 1.
    // The next word is 2, 3, 1, 2 and leaves it at 2, so pos stays within the data and carries
    // over between calls.
    EXPECT_EQ(stream_word(data, pos), 0x01020301u);
    EXPECT_EQ(stream_word(data, pos), 0x02030102u);
    EXPECT_EQ(pos, 2u);
}

}  // namespace
}  // namespace trelvik::openssh
