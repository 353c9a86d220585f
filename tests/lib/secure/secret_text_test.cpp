#include "lib/secure/secret_text.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::secure {
namespace {

bool all_zero(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The blocks wipe() zeroed, checked while they still belonged to the text.
struct Wipe {
    const void* at;
    std::size_t size;
    bool zero;
};
std::vector<Wipe> g_wipes;
void note_wipe(const void* at, std::size_t size) {
    g_wipes.push_back({at, size, all_zero(static_cast<const char*>(at), size)});
}

struct WatchWipes {
    WatchWipes() {
        g_wipes.clear();
        set_wipe_observer(note_wipe);
    }
    ~WatchWipes() { set_wipe_observer(nullptr); }
    bool wiped_whole(const char* block, std::size_t size) const {
        for (const auto& w : g_wipes)
            if (w.at == block && w.size == size && w.zero) return true;
        return false;
    }
};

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
    EXPECT_TRUE(a.empty());     // NOLINT(bugprone-use-after-move): the state is specified
    c = c.view().substr(2, 6);  // assigning a view into itself
    EXPECT_EQ(c, "longer");
    EXPECT_STREQ(c.c_str(), "longer");
    SecretText empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(SecretText, EveryBlockIsWipedWholeBeforeItGoes) {
    struct Step {
        const char* name;
        void (*change)(SecretText&);
    };
    const Step steps[] = {
        {"reserve grows into a new block", [](SecretText& t) { t.reserve(100); }},
        {"assigning a longer text", [](SecretText& t) { t = std::string(300, 'x'); }},
        {"moving another text in", [](SecretText& t) { t = SecretText("y"); }},
        {"release", [](SecretText& t) { t.release(); }},
        {"destruction",
         [](SecretText& t) {
             t.~SecretText();
             new (&t) SecretText();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SecretText text("secret-one");
        const char* block = text.data();
        const std::size_t size = text.capacity() + 1;
        WatchWipes watch;
        step.change(text);
        EXPECT_TRUE(watch.wiped_whole(block, size));
    }
}

}  // namespace
}  // namespace trelvik::secure
