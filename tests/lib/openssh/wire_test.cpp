#include "lib/openssh/wire.hpp"

#include <gtest/gtest.h>

namespace trelvik::openssh {
namespace {

TEST(SshWire, WritesAndReadsBack) {
    secure::SecureBytes out;
    WireWriter w(out);
    w.u32(0xA1B2C3D4);
    w.string("key");
    w.u8(7);
    WireReader r(out);
    std::uint32_t n = 0;
    std::string_view s;
    std::uint8_t b = 0;
    ASSERT_TRUE(r.u32(n) && r.string(s) && r.u8(b));
    EXPECT_EQ(n, 0xA1B2C3D4u);
    EXPECT_EQ(s, "key");
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(r.at_end());
}

TEST(SshWire, NeverReadsPastTheEnd) {
    // A string length near 2^32 must not wrap the bounds check.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    const std::uint8_t short_u32[] = {0, 0, 1};
    WireReader a(huge);
    std::span<const std::uint8_t> s;
    EXPECT_FALSE(a.string(s));
    EXPECT_EQ(a.position(), 0u);  // a failed read leaves the position alone
    WireReader b(short_u32);
    std::uint32_t n;
    EXPECT_FALSE(b.u32(n));
    std::uint8_t one;
    WireReader c(std::span<const std::uint8_t>{});
    EXPECT_FALSE(c.u8(one));
}

}  // namespace
}  // namespace trelvik::openssh
