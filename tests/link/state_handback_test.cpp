// The reader and a state tree handed back to it: the next state takes the unchanged
// records over, and what it does not take is wiped when released.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/secure/wiping_heap.hpp"
#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

const std::string kNoteSecret(80, 'G');

json handback_state(const std::string& first_note) {
    json servers = json::array();
    for (int i = 0; i < 5; ++i)
        servers.push_back({{"id", "s" + std::to_string(i)}, {"name", "server " + std::to_string(i)}});
    return {{"context", {{"id", "local"}}},
            {"notes", json::array({{{"id", "n1"}, {"text", first_note}}, {{"id", "n2"}, {"text", "kurz"}}})},
            {"servers", std::move(servers)}};
}

std::string handback_line(std::uint64_t id, const json& result) {
    return json{{"id", id}, {"ok", true}, {"result", result}}.dump() + "\n";
}

// A reader on a pipe, fed line by line, with a hand-back slot.
class ReaderOnPipe {
public:
    ReaderOnPipe() {
        for (std::uint64_t id = 1; id <= 3; ++id) pending_->insert(id, {"snapshot", "", {}});
        EXPECT_EQ(pipe(fds_), 0);
        events_ = std::make_shared<EventChannel>([this] {
            std::lock_guard lock(mutex_);
            ++posts_;
            posted_.notify_all();
        });
        reader_ = std::thread(run_response_reader, fds_[0], events_, pending_, nullptr, kMaxLineBytes, slot);
    }
    ~ReaderOnPipe() { finish(); }
    void write_line(const std::string& text) {
        ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The events posted once `count` have been posted in all.
    std::vector<BackendEvent> events_after(int count) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(posted_.wait_for(lock, std::chrono::seconds(30), [&] { return posts_ >= count; }))
            << "only " << posts_ << " of " << count << " events were posted";
        return events_->drain();
    }
    void finish() {
        if (fds_[1] >= 0) ::close(std::exchange(fds_[1], -1));
        if (reader_.joinable()) reader_.join();
    }

    std::shared_ptr<HandbackSlot> slot = std::make_shared<HandbackSlot>();

private:
    std::shared_ptr<PendingTable> pending_ = std::make_shared<PendingTable>();
    std::shared_ptr<EventChannel> events_;
    int fds_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable posted_;
    int posts_ = 0;
    std::thread reader_;
};

const void* object_of(const json& node) { return node.get_ptr<const json::object_t*>(); }

TEST(StateHandback, NextStateTakesOverTheUnchangedRecords) {
    ReaderOnPipe reader;
    reader.write_line(handback_line(1, handback_state("alt")));
    auto first = reader.events_after(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].texts);
    const void* kept_server = object_of(first[0].result["servers"][3]);
    const void* changed_note = object_of(first[0].result["notes"][0]);

    StateHandback back{std::move(first[0].result), std::move(first[0].texts)};
    reader.slot->exchange(back);
    EXPECT_FALSE(back.texts);  // the slot was empty
    // A reply without records in between leaves the tree for the state after it.
    reader.write_line(R"({"id":2,"ok":true,"result":{"revision":8}})"
                      "\n");
    const json next = handback_state("neu");
    reader.write_line(handback_line(3, next));
    reader.finish();

    auto rest = reader.events_after(3);
    ASSERT_EQ(rest.size(), 3u);  // two replies and the end
    EXPECT_FALSE(rest[0].texts);
    EXPECT_EQ(rest[0].result, json({{"revision", 8}}));
    ASSERT_EQ(rest[1].result, next);
    EXPECT_TRUE(rest[1].texts);
    EXPECT_EQ(object_of(rest[1].result["servers"][3]), kept_server);
    EXPECT_NE(object_of(rest[1].result["notes"][0]), changed_note);
}

TEST(StateHandback, ATreeNotReadFromTheseTextsIsNotTaken) {
    ReaderOnPipe reader;
    reader.write_line(handback_line(1, handback_state("alt")));
    auto first = reader.events_after(1);
    ASSERT_EQ(first.size(), 1u);
    const void* server = object_of(first[0].result["servers"][3]);
    // A copy is equal, and no tree the texts were read into.
    StateHandback back{json(first[0].result), std::move(first[0].texts)};
    reader.slot->exchange(back);
    reader.write_line(handback_line(2, handback_state("alt")));
    reader.finish();
    auto rest = reader.events_after(2);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].result, handback_state("alt"));
    EXPECT_NE(object_of(rest[0].result["servers"][3]), server);
}

// Texts offered alone serve every later line, whose records found there are places for
// the App to fill from the tree it shows; a line block given to the slot reads the next
// long line, its old bytes wiped first.
TEST(StateHandback, TextsAloneServeEveryLineAndAGivenBlockReadsTheNextLongLine) {
    ReaderOnPipe reader;
    const std::string long_note(100'000, 'n');  // a line long enough to leave its block with its texts
    reader.write_line(handback_line(1, handback_state(long_note)));
    auto first = reader.events_after(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].texts);
    StateHandback offered{nullptr, first[0].texts};
    reader.slot->exchange(offered);

    secure::SecretString block;
    block.assign(first[0].texts->line.capacity() * 2, 'Z');
    const char* block_data = block.data();
    reader.slot->keep_line_block(block);
    EXPECT_EQ(block.size(), 0u);  // the slot held none: nothing comes back

    const std::string second_line = handback_line(2, handback_state(long_note));
    reader.write_line(second_line);
    auto second = reader.events_after(2);
    ASSERT_EQ(second.size(), 1u);
    RecordTexts& texts = *second[0].texts;
    EXPECT_EQ(texts.line.data(), block_data);
    EXPECT_EQ(std::string_view(texts.line), second_line);
    EXPECT_EQ(texts.unfilled, 7u);  // two notes, five servers
    EXPECT_TRUE(second[0].result["servers"][0].is_null());
    const void* server = object_of(first[0].result["servers"][0]);
    ASSERT_TRUE(fill_taken_records(second[0].result, texts, &first[0].result, first[0].texts.get()));
    EXPECT_EQ(second[0].result, handback_state(long_note));
    EXPECT_EQ(object_of(second[0].result["servers"][0]), server);

    // The same texts are still offered: the third line finds all but the changed note.
    reader.write_line(handback_line(3, handback_state("alt")));
    auto third = reader.events_after(3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].texts->unfilled, 6u);
    ASSERT_TRUE(fill_taken_records(third[0].result, *third[0].texts, nullptr, nullptr));
    EXPECT_EQ(third[0].result, handback_state("alt"));
}

// The slot holds one tree: a newer one displaces it, back to the caller, and one without
// texts empties the slot, of a kept line block too.
TEST(StateHandback, SlotKeepsTheNewestTree) {
    HandbackSlot slot;
    auto texts = [] { return std::make_shared<RecordTexts>(); };
    StateHandback first{json{{"n", 1}}, texts()};
    StateHandback second{json{{"n", 2}}, texts()};
    slot.exchange(first);
    EXPECT_EQ(first.tree, nullptr);
    slot.exchange(second);
    EXPECT_EQ(second.tree, json({{"n", 1}}));
    secure::SecretString block(100, 'b');
    slot.keep_line_block(block);
    StateHandback none;
    slot.exchange(none);
    EXPECT_EQ(none.tree, json({{"n", 2}}));
    EXPECT_FALSE(slot.take());
    EXPECT_EQ(slot.take_line_block().capacity(), secure::SecretString().capacity());
}

// What the reader releases of a handed-back tree and of the texts of the line before:
// every block is wiped before it goes back to the allocator.
std::atomic<const void*> g_handback_watched{nullptr};
std::atomic<bool> g_handback_seen{false};
std::atomic<bool> g_handback_zero{false};

void observe_handback_release(const void* block, std::size_t size) {
    if (block != g_handback_watched.load()) return;
    bool zero = true;
    for (std::size_t i = 0; i < size; ++i) zero = zero && static_cast<const char*>(block)[i] == 0;
    g_handback_zero = zero;
    g_handback_seen = true;
}

TEST(StateHandback, WhatIsNotTakenIsWipedWhenReleased) {
    struct Watched {
        const char* name;
        std::function<const void*(const json& tree, const RecordTexts& texts)> block;
    };
    const std::vector<Watched> blocks = {
        {"the changed record's text",
         [](const json& tree, const RecordTexts&) {
             return static_cast<const void*>(tree["notes"][0]["text"].get_ref<const std::string&>().data());
         }},
        {"the line the tree was read from",
         [](const json&, const RecordTexts& texts) { return static_cast<const void*>(texts.line.data()); }},
    };
    for (const auto& watched : blocks) {
        SCOPED_TRACE(watched.name);
        ReaderOnPipe reader;
        // Long enough for its texts to keep the line's own block.
        json state = handback_state(kNoteSecret);
        state["padding"] = std::string(70'000, 'p');
        reader.write_line(handback_line(1, state));
        auto first = reader.events_after(1);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_TRUE(first[0].texts);
        g_handback_seen = g_handback_zero = false;
        g_handback_watched = watched.block(first[0].result, *first[0].texts);
        set_heap_release_observer(observe_handback_release);
        StateHandback back{std::move(first[0].result), std::move(first[0].texts)};
        reader.slot->exchange(back);
        state["notes"][0]["text"] = "neu";
        reader.write_line(handback_line(2, state));
        reader.finish();
        set_heap_release_observer(nullptr);
        g_handback_watched = nullptr;
        EXPECT_TRUE(g_handback_seen);
        EXPECT_TRUE(g_handback_zero);
    }
}

}  // namespace
}  // namespace trelvik::wire
