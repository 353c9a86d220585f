#include "lib/base64/base64.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

namespace trelvik::base64 {
namespace {

std::string text_of(const secure::SecureBytes& b) { return std::string(b.begin(), b.end()); }

struct Vector {
    const char* data;
    const char* padded;
    const char* unpadded;
};

// RFC 4648 section 10.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64, KnownVectorsBothForms) {
    for (const auto& v : kVectors) {
        auto data = secure::as_bytes(v.data);
        EXPECT_EQ(encode(data), v.padded);
        EXPECT_EQ(encode(data, Padding::unpadded), v.unpadded);
        EXPECT_EQ(encode_secure(data).view(), v.padded);
        auto padded = decode(v.padded);
        ASSERT_TRUE(padded) << v.padded;
        EXPECT_EQ(text_of(*padded), v.data);
        auto unpadded = decode_unpadded(v.unpadded);
        ASSERT_TRUE(unpadded) << v.unpadded;
        EXPECT_EQ(text_of(*unpadded), v.data);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> data(n);
        RAND_bytes(data.data(), static_cast<int>(n));
        for (auto padding : {Padding::padded, Padding::unpadded}) {
            auto back = decode(encode(data, padding), padding);
            ASSERT_TRUE(back);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), back->begin(), back->end())) << n;
        }
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    auto back = decode(encode(all));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), back->begin(), back->end()));
}

TEST(Base64, PaddedDecodingRefusesNonCanonicalText) {
    const char* bad[] = {
        "Zg",        // padding missing
        "Zm8",       // padding missing
        "Zg=",       // padding short
        "Zg===",     // padding long
        "Z===",      // one character cannot carry a byte
        "Zh==",      // unused low bits set
        "Zm9=",      // unused low bits set
        "Zm9v\n",    // line break
        "Zm 9v",     // blank
        " Zm9v",     // leading blank
        "Zm9v====",  // padding on a full group
        "Zg==Zg==",  // padding inside
        "Zm-v",      // URL-safe alphabet
        "Zm_v",      // URL-safe alphabet
        "=Zg=",      // padding first
        "Zg=a",      // character after padding
    };
    for (const char* text : bad) {
        EXPECT_FALSE(decode(text)) << text;
    }
    EXPECT_FALSE(decode(std::string_view("Zm9v\0\0\0\0", 8)));
    EXPECT_FALSE(decode(std::string_view("Zm9\x80", 4)));
}

// Long texts go through the quantum-at-a-time loop, which checks characters once per
// text: a foreign character anywhere, and every bad tail after a long good run, must
// still be refused by both decoders.
TEST(Base64, LongTextsRefuseWhatShortOnesRefuse) {
    std::vector<std::uint8_t> data(48);
    RAND_bytes(data.data(), static_cast<int>(data.size()));
    const std::string good = encode(data);
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (char foreign : {'=', '-', '_', '\n', ' ', '\0', '\x80', '\xFF'}) {
            if (foreign == '=' && at + 1 == good.size()) continue;  // may be canonical padding there
            std::string text = good;
            text[at] = foreign;
            std::vector<std::uint8_t> out(data.size());
            EXPECT_FALSE(decode(text)) << at << " " << int(foreign);
            EXPECT_FALSE(decode_to(text, out.data())) << at << " " << int(foreign);
        }
    }
    for (const char* tail : {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9=", "Zm9v====", "=Zg=", "Zg=a"}) {
        std::string text = good + tail;
        auto size = decoded_size(text);
        std::vector<std::uint8_t> out(size.value_or(0) + 3);
        EXPECT_FALSE(decode(text)) << tail;
        EXPECT_FALSE(size && decode_to(text, out.data())) << tail;
    }
}

// Long data goes through the many-bytes-a-step paths: OpenSSL's codec is the reference
// for every length around their step sizes.
TEST(Base64, AgreesWithOpenSslAtEveryLength) {
    for (std::size_t n = 0; n < 400; ++n) {
        std::vector<std::uint8_t> data(n);
        RAND_bytes(data.data(), static_cast<int>(n));
        std::string reference((n + 2) / 3 * 4 + 1, '\0');
        reference.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()), data.data(), static_cast<int>(n))));
        ASSERT_EQ(encode(data), reference) << n;
        auto back = decode(reference);
        ASSERT_TRUE(back) << n;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back->begin(), back->end())) << n;
    }
}

// Every byte value at every place of a long text: taken exactly when it is in the
// alphabet, and then decoded as OpenSSL decodes it.
TEST(Base64, EveryByteValueAtEveryPlaceOfALongText) {
    std::vector<std::uint8_t> data(120);
    RAND_bytes(data.data(), static_cast<int>(data.size()));
    const std::string good = encode(data);  // 160 characters, no padding
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            if (c == '=' && at + 1 == good.size()) continue;  // may be canonical padding there
            std::string text = good;
            text[at] = static_cast<char>(c);
            bool in_alphabet = c != 0 && alphabet.find(static_cast<char>(c)) != std::string::npos;
            auto decoded = decode(text);
            ASSERT_EQ(decoded.has_value(), in_alphabet) << at << " " << c;
            if (!decoded) continue;
            std::vector<std::uint8_t> reference(data.size());
            ASSERT_EQ(EVP_DecodeBlock(reference.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size())),
                      static_cast<int>(data.size()));
            ASSERT_TRUE(std::equal(reference.begin(), reference.end(), decoded->begin(), decoded->end()))
                << at << " " << c;
        }
    }
}

TEST(Base64, DecodeToWritesExactlyTheDecodedBytes) {
    for (std::size_t n = 0; n < 40; ++n) {
        std::vector<std::uint8_t> data(n);
        RAND_bytes(data.data(), static_cast<int>(n));
        for (auto padding : {Padding::padded, Padding::unpadded}) {
            std::string text = encode(data, padding);
            auto size = decoded_size(text, padding);
            ASSERT_EQ(size, n);
            std::vector<std::uint8_t> out(n + 4, 0xA5);  // a guard after the data
            ASSERT_TRUE(decode_to(text, out.data(), padding)) << n;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << n;
            EXPECT_EQ(out[n], 0xA5) << n;
        }
    }
}

// Large requests are decoded where their text stands: the wide and the plain steps alike.
TEST(Base64, DecodesInPlace) {
    for (std::size_t n : {0u, 1u, 2u, 47u, 48u, 49u, 100u, 4096u, 100'003u}) {
        std::vector<std::uint8_t> data(n);
        RAND_bytes(data.data(), static_cast<int>(n));
        for (auto padding : {Padding::padded, Padding::unpadded}) {
            std::string text = encode(data, padding);
            ASSERT_TRUE(decode_to(text, reinterpret_cast<std::uint8_t*>(text.data()), padding)) << n;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<const std::uint8_t*>(text.data()))) << n;
        }
    }
}

TEST(Base64, UnpaddedDecodingRefusesPaddingAndLooseBits) {
    for (const char* text : {"Zg==", "Zm8=", "Z", "Zh", "Zm9", "Zm9v\n", "Zm9vY"}) {
        EXPECT_FALSE(decode_unpadded(text)) << text;
    }
}

}  // namespace
}  // namespace trelvik::base64
