#include "model/secret_text.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../support/freed_block_watch.hpp"

namespace trelvik {
namespace {

using testing::all_zero;
using testing::g_freed_dirty;
using testing::g_freed_zero;
using testing::watch;

TEST(SecretText, WipeZerosTheWholeBlockAndKeepsIt) {
    SecretText text("hunter2");
    text.reserve(64);
    const char* block = text.data();
    text.wipe();
    EXPECT_EQ(text.data(), block);
    EXPECT_EQ(text.size(), 0u);
    EXPECT_TRUE(all_zero(block, text.capacity() + 1));
    EXPECT_EQ(text.view(), "");
}

TEST(SecretText, EditingInPlaceLeavesNoStaleTail) {
    SecretText text("correct horse");
    text.reserve(32);
    EXPECT_EQ(text.view(), "correct horse");
    // An editor shortens the text in the block and reports the new length.
    std::memcpy(text.data(), "ok", 3);
    text.set_size(2);
    EXPECT_EQ(text.view(), "ok");
    EXPECT_TRUE(all_zero(text.data() + 2, text.capacity() + 1 - 2));
    text.set_size(1000);  // never beyond the block
    EXPECT_EQ(text.size(), text.capacity());
}

TEST(SecretText, AssignmentCopiesAndMoves) {
    SecretText a("first");
    SecretText b = a;
    EXPECT_EQ(b, "first");
    EXPECT_NE(a.data(), b.data());
    a = "a longer value than before";
    EXPECT_EQ(a, "a longer value than before");
    EXPECT_EQ(b, "first");
    SecretText c = std::move(a);
    EXPECT_EQ(c, "a longer value than before");
    EXPECT_TRUE(a.empty());
    c = c.view().substr(2, 6);  // assigning a view into itself
    EXPECT_EQ(c, "longer");
    EXPECT_STREQ(c.c_str(), "longer");
    SecretText empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(SecretText, EveryFreedBlockIsZero) {
    SecretText text("secret-one");
    watch(text);
    text.reserve(100);  // grows into a new block
    EXPECT_EQ(g_freed_zero, 1);
    EXPECT_EQ(text, "secret-one");

    watch(text);
    text = std::string(300, 'x');  // assignment that needs a bigger block
    EXPECT_EQ(g_freed_zero, 1);

    watch(text);
    SecretText other("y");
    text = std::move(other);  // the old block of the target goes
    EXPECT_EQ(g_freed_zero, 1);

    watch(text);
    text.release();
    EXPECT_EQ(g_freed_zero, 1);
    EXPECT_EQ(g_freed_dirty, 0);
    testing::stop_watching();
}

}  // namespace
}  // namespace trelvik
