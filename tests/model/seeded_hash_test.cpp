/*
 * Checks a keyed string hasher in three ways: exact SipHash outputs under a fixed key, relations
 * that hold under random keys, and use as the hasher of an unordered_set. The first test passes a
 * key; the others default-construct the hasher and so compare hashes with each other, not with
 * constants.
 */
#include "model/seeded_hash.hpp"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(SeededStringHash, MatchesThePublishedSipHashValues) {
    // Key 00..0f; messages 00, 01, ... of growing length.
    const SeededStringHash hash({0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL});
    std::string message;
    EXPECT_EQ(hash(message), 0x726fdb47dd0e0e31ULL);
    // Appends bytes 00 to 0e, giving 15 bytes: one full 8-byte word and a 7-byte tail, the longest
    // tail SipHash can have.
    for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
    EXPECT_EQ(hash(message), 0xa129ca6149be45e5ULL);
}

TEST(SeededStringHash, OneHasherIsStableTwoHashersDiffer) {
    const SeededStringHash first;
    const SeededStringHash second;
    int differing = 0;
    for (const std::string& text :
         {std::string(), std::string("status"), std::string("snapshot"), std::string(100, 'x')}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(first(text), first(std::string(text)));
        if (first(text) != second(text)) ++differing;
    }
    // Same texts under independent random keys: all four agreeing would mean
    // the key has no effect.
    EXPECT_GT(differing, 0);
}

TEST(SeededStringHash, TextsDifferingOnlyInLengthOrLastByteHashApart) {
    const SeededStringHash hash;
    // The length argument keeps the zero byte. From the literal alone the string would end before
    // it and equal "a".
    EXPECT_NE(hash(std::string("a")), hash(std::string("a\0", 2)));
    EXPECT_NE(hash("abcdefgh"), hash("abcdefgi"));
    EXPECT_NE(hash("abcdefgh"), hash("abcdefgh1"));
}

TEST(SeededStringHash, ServesAsTheInFlightSetsHasher) {
    std::unordered_set<std::string, SeededStringHash, std::equal_to<>> set;
    set.insert("status");
    set.insert("snapshot");
    EXPECT_EQ(set.count("status"), 1u);
    EXPECT_EQ(set.count("unlock"), 0u);
    set.erase("status");
    EXPECT_EQ(set.count("status"), 0u);
}

}  // namespace
}  // namespace trelvik
