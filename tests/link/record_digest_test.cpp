#include "link/record_digest.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Texts that differ anywhere, in length alone or by a byte at either end of a long text,
// have different digests; the same bytes always the same one.
TEST(RecordDigest, SameBytesSameDigestAndAnyDifferenceAnother) {
    const std::string long_text(5000, 'x');
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"", " "},
        {"{}", "{} "},
        {R"({"a":1})", R"({"a":2})"},
        {long_text, long_text + "x"},
        {long_text, "y" + long_text.substr(1)},
        {long_text, long_text.substr(1) + "y"},
        {std::string("a\0b", 3), std::string("a\0c", 3)},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a.substr(0, 20) + " / " + b.substr(0, 20));
        EXPECT_EQ(record_digest(a), record_digest(std::string(a)));
        EXPECT_NE(record_digest(a), record_digest(b));
        EXPECT_EQ(record_digest(a).length, a.size());
    }
}

}  // namespace
}  // namespace trelvik
