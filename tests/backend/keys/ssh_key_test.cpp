#include "backend/keys/ssh_key.hpp"

#include <gtest/gtest.h>

#include "lib/base64/base64.hpp"

namespace trelvik::backend {
namespace {

TEST(SshKey, PublicLineAndFingerprintOfAKnownKey) {
    // A public key and its fingerprint as ssh-keygen prints them.
    const std::string b64 = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    auto blob = base64::decode(b64);
    ASSERT_TRUE(blob);
    std::vector<std::uint8_t> bytes(blob->begin(), blob->end());
    EXPECT_EQ(key_type_of(bytes), "ssh-ed25519");
    EXPECT_EQ(public_key_line(bytes, "ein\nName"), "ssh-ed25519 " + b64 + " ein Name");
    EXPECT_EQ(key_fingerprint(bytes).rfind("SHA256:", 0), 0u);
    EXPECT_EQ(key_fingerprint(bytes).size(), 7u + 43u);
}

TEST(SshKey, GeneratedKeysHaveTheirTypes) {
    struct Case {
        KeyAlgorithm algorithm;
        std::string type;
    } cases[] = {{KeyAlgorithm::Ed25519, "ssh-ed25519"},
                 {KeyAlgorithm::Ecdsa, "ecdsa-sha2-nistp256"},
                 {KeyAlgorithm::Rsa, "ssh-rsa"}};
    for (const auto& c : cases) {
        SshKeyMaterial m = generate_ssh_key(c.algorithm);
        EXPECT_EQ(key_type_of(m.public_blob), c.type);
        EXPECT_GT(m.record.size(), m.public_blob.size());
        EXPECT_NE(generate_ssh_key(c.algorithm).public_blob, m.public_blob);
    }
}

TEST(SshKey, ImportRefusesWhatIsNoKey) {
    std::string error;
    for (const char* text :
         {"", "hello", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
          "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}) {
        error.clear();
        EXPECT_FALSE(import_ssh_key(text, "", error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace trelvik::backend
