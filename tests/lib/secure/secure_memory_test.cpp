/*
 * Checks that secret bytes are zeroed when their holder is wiped, cleared, outgrown or destroyed.
 * A block its owner still holds can be read directly with all_zero. Where the block may be gone by
 * the time of the check, the test notes its address and size beforehand and asks WipeLog, which
 * collects what the wipe observer saw. The log must therefore exist before the wipe it is to
 * witness, and noted addresses are then only compared, not read.
 */
#include "lib/secure/secure_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "lib/secure/wipe_json.hpp"

namespace trelvik::secure {
namespace {

bool all_zero(const void* p, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    return std::all_of(bytes, bytes + n, [](unsigned char c) { return c == 0; });
}

// What wipe() reported, recorded while the memory still belongs to its owner.
struct Wiped {
    const void* at;
    std::size_t size;
    bool zero;
};
// The observer is a plain function with no context argument, so it finds the current log through
// this pointer; null means nobody is recording.
std::vector<Wiped>* g_wiped = nullptr;

void record(const void* data, std::size_t size) {
    if (g_wiped) g_wiped->push_back({data, size, all_zero(data, size)});
}

// Only one may live at a time: a second would take over g_wiped, and its destructor would switch
// recording off for the first as well.
class WipeLog {
public:
    WipeLog() {
        g_wiped = &log_;
        set_wipe_observer(record);
    }
    ~WipeLog() {
        // Unhooked in the destructor's body, before log_ itself is destroyed, so no later wipe is
        // pushed into a dead vector.
        set_wipe_observer(nullptr);
        g_wiped = nullptr;
    }
    // True when one wipe covered [at, at + size) and left it zero.
    bool covered(const void* at, std::size_t size) const {
        const auto* begin = static_cast<const char*>(at);
        return std::any_of(log_.begin(), log_.end(), [&](const Wiped& w) {
            const auto* from = static_cast<const char*>(w.at);
            // A single wipe must span the range: 64 bytes wiped from address 1000 cover 41 bytes
            // there, as 1041 <= 1064, but adjacent wipes of 20 and 21 bytes do not add up.
            return w.zero && from <= begin && begin + size <= from + w.size;
        });
    }

private:
    std::vector<Wiped> log_;
};

template <class Text>
void check_string_wipe(std::size_t length) {
    Text text(length, 'x');
    // Leaves room beyond the text, so that a wipe of size() characters alone would not be the
    // whole block.
    text.reserve(length + 7);
    const std::size_t capacity = text.capacity();
    wipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.capacity(), capacity);  // wiped in place, not moved elsewhere
    // The whole block: the characters and the terminator's slot after them.
    EXPECT_TRUE(all_zero(text.data(), capacity + 1)) << length;
}

TEST(SecureMemory, WipeOfAStringClearsItsWholeBlock) {
    for (std::size_t length : {5u, 15u, 100u}) {  // small-string buffer and heap block
        check_string_wipe<std::string>(length);
        check_string_wipe<SecretString>(length);
    }
}

TEST(SecureMemory, WipeOfAVectorClearsItsWholeCapacity) {
    std::vector<std::uint32_t> words(10, 0xFFFFFFFFu);
    words.resize(3);  // the tail keeps old values beyond size()
    // Noted before the wipe, which may release the block: at least 40 bytes must be covered, not
    // just the 12 still in use.
    const std::size_t capacity = words.capacity();
    const std::uint32_t* block = words.data();
    WipeLog log;
    wipe(words);
    EXPECT_TRUE(words.empty());
    EXPECT_TRUE(log.covered(block, capacity * sizeof(std::uint32_t)));
}

TEST(SecureMemory, SecureStringKeepsNulTerminatorThroughEdits) {
    SecureString s("pass");
    s.push_back('!');
    s.append("word");
    EXPECT_EQ(s.view(), "pass!word");
    EXPECT_EQ(std::string(s.c_str()), "pass!word");
    s.resize(4);
    EXPECT_EQ(s, std::string_view("pass"));
    // The terminator must have replaced the '!' that stood at index 4 before the cut.
    EXPECT_EQ(s.c_str()[4], '\0');
}

TEST(SecureMemory, ClearWipesTheCharactersInPlace) {
    SecureString s(std::string(64, 's'));
    const char* block = s.data();
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.data(), block);  // same block, so reading it is defined
    EXPECT_TRUE(all_zero(block, 65));
}

TEST(SecureMemory, GrowingASecureStringWipesTheOldBlock) {
    WipeLog log;
    SecureString s(std::string(40, 's'));
    const char* old_block = s.data();
    s.append(std::string(4000, 't'));
    // Had the append fitted in place, no old block would exist and the next check would prove
    // nothing.
    ASSERT_NE(s.data(), old_block);
    // 40 characters and their terminator.
    EXPECT_TRUE(log.covered(old_block, 41));
}

TEST(SecureMemory, MovedFromStringIsEmptyAndUsable) {
    SecureString a("secret");
    SecureString b(std::move(a));
    EXPECT_EQ(b.view(), "secret");
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state is specified
    EXPECT_STREQ(a.c_str(), "");
    a.append("again");
    EXPECT_EQ(a.view(), "again");
}

TEST(SecureMemory, SecretArrayWipesOnScopeExit) {
    WipeLog log;
    const void* where = nullptr;
    {
        SecretArray<32> key;
        std::fill(key.bytes, key.bytes + 32, 0xAB);
        where = key.data();
    }
    EXPECT_TRUE(log.covered(where, 32));
}

// The blocks of every text in a value, keys included: what wipe_json must reach.
void collect_texts(const trelvik::Json& value, std::vector<std::pair<const void*, std::size_t>>& out) {
    // Numbers and other kinds add nothing. The noted addresses hold only while the value stays
    // unmodified.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        out.emplace_back(text.data(), text.capacity() + 1);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.get_ref<const trelvik::Json::object_t&>()) {
            out.emplace_back(key.data(), key.capacity() + 1);
            collect_texts(item, out);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) collect_texts(item, out);
    }
}

TEST(SecureMemory, WipeJsonZeroesEveryTextKeysIncluded) {
    trelvik::Json value = {{"password-of-the-admin-account", "correct horse battery staple"},
                           {"list", {"first secret text of the list", 7, {{"inner-secret-key-long", "x"}}}}};
    std::vector<std::pair<const void*, std::size_t>> texts;
    collect_texts(value, texts);
    ASSERT_EQ(texts.size(), 6u);  // three keys, three texts
    WipeLog log;
    wipe_json(value);
    EXPECT_TRUE(value.is_null());
    for (const auto& [at, size] : texts) EXPECT_TRUE(log.covered(at, size)) << at;
}

}  // namespace
}  // namespace trelvik::secure
