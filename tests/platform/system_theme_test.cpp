#include "platform/system_theme.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(SystemTheme, UnknownOrNoPreferenceMeansDark) {
    EXPECT_TRUE(dark_from_color_scheme(std::nullopt));
    EXPECT_TRUE(dark_from_color_scheme(0));
    EXPECT_TRUE(dark_from_color_scheme(1));
    EXPECT_FALSE(dark_from_color_scheme(2));
}

}  // namespace
}  // namespace trelvik
