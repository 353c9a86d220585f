/*
 * Takes one known identity through parsing and printing, derives its recipient and does the same
 * with that, then feeds altered texts to both key parsers and expects each to be refused. Nearly
 * all checks go through the key classes. Only the last one calls the Bech32 encoder and decoder
 * directly, because it needs a text whose checksum is right while its key is not.
 */
#include "lib/age/bech32.hpp"

#include <gtest/gtest.h>

#include "lib/age/x25519.hpp"

namespace age = trelvik::age;

namespace {

// An identity of the public conformance vectors.
constexpr const char* kIdentity = "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";

TEST(Bech32, KeyTextsRoundTripInTheirCase) {
    auto identity = age::X25519Identity::parse(kIdentity);
    ASSERT_TRUE(identity);
    auto text = identity->text();
    EXPECT_EQ(std::string(text.begin(), text.end()), kIdentity);
    std::string recipient = identity->recipient().text();
    EXPECT_TRUE(recipient.starts_with("age1"));
    auto parsed = age::X25519Recipient::parse(recipient);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, identity->recipient());
}

TEST(Bech32, RefusesEveryDeviation) {
    std::string identity = kIdentity;
    std::string recipient = age::X25519Identity::parse(kIdentity)->recipient().text();
    std::string lower_identity = identity;
    for (auto& c : lower_identity) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string upper_recipient = recipient;
    for (auto& c : upper_recipient) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string mixed = recipient;
    mixed[10] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[10])));
    std::string checksum = recipient;
    // Both letters belong to the alphabet, and the choice guarantees a change: a final 'q' becomes
    // 'p', whatever else stood there becomes 'q'.
    checksum.back() = checksum.back() == 'q' ? 'p' : 'q';
    std::string foreign = recipient;
    foreign[8] = 'b';  // not in the Bech32 alphabet
    struct Case {
        const char* name;
        std::string text;
    };
    for (const auto& tc : std::vector<Case>{{"lower-case identity", lower_identity},
                                            {"upper-case recipient", upper_recipient},
                                            {"mixed case", mixed},
                                            {"checksum", checksum},
                                            {"foreign character", foreign},
                                            {"empty", ""},
                                            {"leading space", " " + recipient},
                                            {"recipient as identity", recipient},
                                            {"identity as recipient", identity}}) {
        SCOPED_TRACE(tc.name);
        // Each text goes to both parsers, except that an unaltered key is not held against the
        // parser of its own kind.
        if (tc.text != identity) {
            EXPECT_FALSE(age::X25519Identity::parse(tc.text));
        }
        if (tc.text != recipient) {
            EXPECT_FALSE(age::X25519Recipient::parse(tc.text));
        }
    }
    // 31 bytes of key, or non-zero padding bits, under a valid checksum.
    std::vector<std::uint8_t> short_key(31, 1);
    auto short_text = age::bech32_encode("age", short_key, false);
    EXPECT_FALSE(age::X25519Recipient::parse(short_text.view()));
    // The decoder alone accepts the same text, so the refusal above comes from the key's length
    // and not from its checksum.
    EXPECT_TRUE(age::bech32_decode(short_text.view()));
}

}  // namespace
