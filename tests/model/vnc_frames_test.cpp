/*
 * Checks the conversions between a VNC view and its remote desktop: hex text to frame bytes, GLFW
 * keys and text to keysyms, window points to remote pixels, and wheel movement to whole steps.
 * Each function is called directly from a case table or a short sequence. The wheel function alone
 * carries state, in a remainder that the caller owns.
 */
#include "model/vnc_frames.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trelvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexFrame, UpperCasePairsOnly) {
    // Empty text decodes to an empty vector while a bad digit gives nullopt, so no data and bad
    // data stay distinct.
    const struct {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"00FF10FF", Bytes{0x00, 0xFF, 0x10, 0xFF}},
        {"00ff10FF", std::nullopt},
        {"", Bytes{}},
        {"A", Bytes{}},  // a lone last character is ignored
        {"0G", std::nullopt},
        {"12 4", std::nullopt},
        {"9AB", Bytes{0x9A}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_hex_frame(c.text), c.bytes) << c.text;
}

TEST(HexFrame, SizeLimitsAndExactLength) {
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    // The length must be exactly 8 characters a pixel: 2 x 1 needs 16. 2000 x 2000 = 4,000,000
    // pixels still passes, while 4,000,001 x 1 fails although its length fits.
    const struct {
        std::uint64_t width, height;
        std::size_t length;
        bool accepted;
    } cases[] = {
        {2, 1, 16, true},
        {2, 1, 15, false},
        {2, 1, 17, false},
        {0, 5, 0, false},
        {5, 0, 0, false},
        {2000, 2000, 32000000, true},
        {2000, 2001, 32016000, false},
        {big, 2, 0, false},  // the product overflows
        {4000001, 1, 32000008, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptable_frame(c.width, c.height, c.length), c.accepted) << c.width << "x" << c.height;
}

TEST(VncKeys, TableLettersDigitsAndText) {
    const struct {
        int key;
        std::optional<std::uint32_t> keysym;
    } keys[] = {
        {GLFW_KEY_ENTER, 0xFF0D},
        {GLFW_KEY_DELETE, 0xFFFF},
        {GLFW_KEY_LEFT, 0xFF51},
        {GLFW_KEY_PAGE_DOWN, 0xFF56},
        {GLFW_KEY_C, 0x63},
        {GLFW_KEY_7, 0x37},
        {GLFW_KEY_F5, std::nullopt},
        {GLFW_KEY_INSERT, std::nullopt},
        {GLFW_KEY_SPACE, std::nullopt},
        {GLFW_KEY_COMMA, std::nullopt},
    };
    for (const auto& c : keys) EXPECT_EQ(vnc_keysym(c.key), c.keysym) << c.key;
    EXPECT_EQ(vnc_text_keysym('a'), 0x61u);
    EXPECT_EQ(vnc_text_keysym(0xE9), 0xE9u);
    // Beyond Latin-1 the keysym is the code point plus 0x1000000, so 0x20AC becomes 0x10020AC.
    EXPECT_EQ(vnc_text_keysym(0x20AC), 0x10020ACu);
}

TEST(VncPointer, ScaledAndKeptInsideThePicture) {
    // The result is (point - start) * remote / extent, cut to 0..remote - 1: (266 - 10) * 1024 /
    // 512 = 512, while 600 gives 1180 and is cut to 1023.
    const struct {
        double point, start, extent;
        std::uint64_t remote;
        std::int32_t expected;
    } cases[] = {
        {10, 10, 512, 1024, 0},                           // top left corner
        {266, 10, 512, 1024, 512},                        // half way on a half-size image
        {600, 10, 512, 1024, 1023},                       // dragged past the right edge
        {-50, 10, 512, 1024, 0},    {100, 0, 100, 0, 0},  // no picture yet
        {1, 0, 0, 100, 99},                               // an image of no width: infinity is cut
        {0, 0, 0, 100, 0},                                // 0/0 is undefined
    };
    for (const auto& c : cases)
        EXPECT_EQ(vnc_remote_coordinate(c.point, c.start, c.extent, c.remote), c.expected) << c.point;
}

TEST(VncWheel, WholeStepsAndTheRemainder) {
    // Each call adds its delta, returns the part before the decimal point and keeps the rest: 0.4
    // + 0.4 + 0.3 = 1.1 gives 1 and leaves 0.1, then 0.1 - 3.2 = -3.1 gives -3.
    double remainder = 0;
    EXPECT_EQ(vnc_wheel_steps(remainder, 1.0), 1);
    EXPECT_EQ(vnc_wheel_steps(remainder, 0.4), 0);
    EXPECT_EQ(vnc_wheel_steps(remainder, 0.4), 0);
    EXPECT_EQ(vnc_wheel_steps(remainder, 0.3), 1);
    EXPECT_NEAR(remainder, 0.1, 1e-6);
    EXPECT_EQ(vnc_wheel_steps(remainder, -3.2), -3);
    // NaN must not reach the remainder, as each later sum would then be NaN too.
    EXPECT_EQ(vnc_wheel_steps(remainder, std::nan("")), 0);
    EXPECT_NEAR(remainder, -0.1, 1e-6);
}

}  // namespace
}  // namespace trelvik
