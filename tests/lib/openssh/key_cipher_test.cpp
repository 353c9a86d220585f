#include "lib/openssh/key_cipher.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace trelvik::openssh {
namespace {

const char* kNames[] = {"aes128-ctr",
                        "aes192-ctr",
                        "aes256-ctr",
                        "aes128-cbc",
                        "aes192-cbc",
                        "aes256-cbc",
                        "3des-cbc",
                        "aes128-gcm@openssh.com",
                        "aes256-gcm@openssh.com",
                        "chacha20-poly1305@openssh.com"};

std::vector<std::uint8_t> key_iv_for(const CipherInfo& c) {
    std::vector<std::uint8_t> k(c.key_size + c.iv_size);
    std::iota(k.begin(), k.end(), 7);
    return k;
}

TEST(KeyCipher, RoundTripsEveryCipher) {
    for (const char* name : kNames) {
        const CipherInfo* c = find_cipher(name);
        ASSERT_NE(c, nullptr) << name;
        auto key_iv = key_iv_for(*c);
        std::vector<std::uint8_t> plain(c->block_size * 5);
        std::iota(plain.begin(), plain.end(), 1);
        secure::SecureBytes sealed;
        ASSERT_TRUE(encrypt_section(*c, key_iv, plain, sealed)) << name;
        ASSERT_EQ(sealed.size(), plain.size() + c->auth_size);
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), sealed.begin())) << name;
        std::span<const std::uint8_t> body(sealed.data(), plain.size());
        std::span<const std::uint8_t> tag(sealed.data() + plain.size(), c->auth_size);
        secure::SecureBytes opened;
        ASSERT_TRUE(decrypt_section(*c, key_iv, body, tag, opened)) << name;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin(), opened.end())) << name;
    }
}

TEST(KeyCipher, AuthenticatedCiphersRefuseAlteredData) {
    for (const char* name : {"aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
        const CipherInfo* c = find_cipher(name);
        auto key_iv = key_iv_for(*c);
        std::vector<std::uint8_t> plain(32, 0x41);
        secure::SecureBytes sealed;
        ASSERT_TRUE(encrypt_section(*c, key_iv, plain, sealed));
        for (std::size_t flip : {std::size_t{0}, plain.size() + 3}) {  // a ciphertext byte, a tag byte
            secure::SecureBytes altered = sealed;
            altered[flip] ^= 1;
            secure::SecureBytes opened;
            EXPECT_FALSE(decrypt_section(*c, key_iv, std::span(altered).first(plain.size()),
                                         std::span(altered).subspan(plain.size()), opened))
                << name << " " << flip;
        }
    }
}

TEST(KeyCipher, RefusesPartialBlocksAndWrongSizes) {
    const CipherInfo* ctr = find_cipher("aes256-ctr");
    auto key_iv = key_iv_for(*ctr);
    std::vector<std::uint8_t> partial(17);
    secure::SecureBytes out;
    EXPECT_FALSE(encrypt_section(*ctr, key_iv, partial, out));
    EXPECT_FALSE(decrypt_section(*ctr, key_iv, partial, {}, out));
    EXPECT_FALSE(decrypt_section(*ctr, std::span(key_iv).first(40), std::span(partial).first(16), {}, out));
    EXPECT_EQ(find_cipher("aes256-CTR"), nullptr);
    EXPECT_EQ(find_cipher("arcfour"), nullptr);
}

}  // namespace
}  // namespace trelvik::openssh
