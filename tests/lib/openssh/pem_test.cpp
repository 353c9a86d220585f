#include "lib/openssh/pem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik::openssh {
namespace {

const std::string kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
const std::string kEnd = "-----END OPENSSH PRIVATE KEY-----\n";

TEST(OpensshPem, ArmorsInSeventyColumnLinesWithLf) {
    std::vector<std::uint8_t> data(200, 0xA5);  // 268 Base64 characters: 70, 70, 70, 58
    std::string pem(armor_private_key(data).view());
    ASSERT_TRUE(pem.starts_with(kBegin));
    ASSERT_TRUE(pem.ends_with(kEnd));
    std::string body = pem.substr(kBegin.size(), pem.size() - kBegin.size() - kEnd.size());
    std::vector<std::size_t> widths;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t lf = body.find('\n', at);
        ASSERT_NE(lf, std::string::npos);
        widths.push_back(lf - at);
        at = lf + 1;
    }
    EXPECT_EQ(widths, (std::vector<std::size_t>{70, 70, 70, 58}));
    EXPECT_EQ(pem.find('\r'), std::string::npos);
    auto back = unarmor_private_key(pem);
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back->begin(), back->end()));
}

TEST(OpensshPem, ReadsCrlfAndSurroundingWhiteSpace) {
    std::string pem =
        "\n  -----BEGIN OPENSSH PRIVATE KEY-----\r\nb3Blbn\r\nNzaA==\r\n-----END OPENSSH PRIVATE KEY-----\r\n\n";
    auto bytes = unarmor_private_key(pem);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "openssh");
}

TEST(OpensshPem, RefusesOtherArmourAndDamage) {
    const std::string body = "b3BlbnNzaA==\n";
    const std::string bad[] = {
        "-----BEGIN RSA PRIVATE KEY-----\n" + body + "-----END RSA PRIVATE KEY-----\n",
        "-----BEGIN PRIVATE KEY-----\n" + body + "-----END PRIVATE KEY-----\n",
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + body + "-----END ENCRYPTED PRIVATE KEY-----\n",
        kBegin + body,                      // no end line
        "junk\n" + kBegin + body + kEnd,    // text before
        kBegin + body + kEnd + "junk\n",    // text after
        kBegin + "b3BlbnNzaA=\n" + kEnd,    // damaged Base64
        kBegin + "b3Blbn NzaA==\n" + kEnd,  // blank inside a line
        "",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBC1g4Vp3M9N comment",
    };
    for (const auto& pem : bad) EXPECT_FALSE(unarmor_private_key(pem)) << pem;
}

}  // namespace
}  // namespace trelvik::openssh
