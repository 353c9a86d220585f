// Crash safety and a full disk: the store never loses an acknowledged write and is
// never left damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// The padding goes into purpose and makes each write larger, so that a kill has more to interrupt
// and a size limit is reached sooner.
json server_args(const std::string& name, std::size_t padding = 0) {
    return {
        {"server",
         {{"name", name}, {"host", "h"}, {"port", 22}, {"protocol", "SSH"}, {"purpose", std::string(padding, 'x')}}},
        {"contextId", "local"},
        {"baseRevision", 0}};
}

// A set, so the order in the store does not matter when it is compared with the acknowledged
// names.
std::set<std::string> server_names(const json& state) {
    std::set<std::string> names;
    for (const auto& s : state["servers"]) names.insert(s["name"].get<std::string>());
    return names;
}

TEST(CrashSafety, KillDuringWritesKeepsEveryAcknowledgedWrite) {
    // Declared ahead of the processes, so the directory is destroyed after them.
    TempDir data;
    {
        BackendProcess first({data.path()});
        create_store(first, kPass);
    }
    // The fixed seed repeats the same delays on each run; where a kill lands among the writes
    // still depends on the machine.
    std::mt19937 random(12345);
    std::set<std::string> acknowledged;
    int counter = 0;
    for (int round = 0; round < 12; ++round) {
        BackendProcess backend({data.path()});
        json state = backend.result("unlock", {{"create", false}, {"password", kPass}});
        ASSERT_TRUE(state.is_object()) << "round " << round;
        std::set<std::string> present = server_names(state);
        // Checked in one direction only: a write may have reached the disk although the kill came
        // before its answer, so extra names are allowed.
        for (const auto& name : acknowledged)
            EXPECT_TRUE(present.count(name)) << "lost " << name << " in round " << round;

        // A burst of writes, then a kill at a random moment while they run.
        std::vector<std::pair<std::uint64_t, std::string>> sent;
        // send() returns an id without waiting for the reply, so the writes, 80,000 bytes of
        // padding in all, can still be under way when the kill comes.
        for (int i = 0; i < 40; ++i) {
            std::string name = "s" + std::to_string(++counter);
            sent.emplace_back(backend.send("save-server", server_args(name, 2000)), name);
        }
        // A pause of 0 to 39,999 microseconds, so just under 40 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        backend.kill_hard();
        // The answers are read after the kill, so those sent just before it count as well. A line
        // without an id yields null and matches none of the sent ids.
        for (const auto& line : backend.lines())
            for (const auto& [id, name] : sent)
                if (line.value("id", json()) == id && line.value("ok", false)) acknowledged.insert(name);
    }
    // Each round checks the writes of the rounds before it, so the last round needs one more
    // start.
    BackendProcess last({data.path()});
    json state = last.result("unlock", {{"create", false}, {"password", kPass}});
    std::set<std::string> present = server_names(state);
    for (const auto& name : acknowledged) EXPECT_TRUE(present.count(name)) << "lost " << name;
    // Without a single acknowledged write the loops above would have checked nothing.
    EXPECT_GT(acknowledged.size(), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(CrashSafety, FullDiskLosesNothing) {
    TempDir data;
    {
        BackendProcess first({data.path()});
        create_store(first, kPass);
    }
    std::set<std::string> acknowledged;
    {
        // A file-size limit stands in for a full disk: the store file cannot grow past it.
        BackendProcess backend({data.path(), {}, 48 * 1024});
        backend.result("unlock", {{"create", false}, {"password", kPass}});
        std::string failure;
        // A hundred writes with 1,500 bytes of padding come to 150,000 bytes, about three times
        // the limit of 49,152, so the loop should end at a refusal and not at its count.
        for (int i = 0; i < 100 && failure.empty(); ++i) {
            std::string name = "voll-" + std::to_string(i);
            json reply = backend.call("save-server", server_args(name, 1500));
            if (reply.value("ok", false)) acknowledged.insert(name);
            else failure = reply.value("error", "");
        }
        ASSERT_FALSE(failure.empty()) << "the limit was never reached";
        EXPECT_NE(failure.find("Speicherplatz"), std::string::npos) << failure;
        // The refused write is not in memory either, and the store still answers.
        EXPECT_EQ(server_names(backend.result("snapshot")), acknowledged);
        // A refused write must not spoil the regular end of the program.
        EXPECT_EQ(backend.finish(), 0);
    }
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    BackendProcess backend({data.path()});
    // Equality is right here, unlike after a kill: each reply was awaited, so there is no write
    // whose outcome is unknown.
    EXPECT_EQ(server_names(backend.result("unlock", {{"create", false}, {"password", kPass}})), acknowledged);
}

TEST(CrashSafety, DamagedStoreFileIsReportedAndLeftAlone) {
    TempDir data;
    {
        BackendProcess first({data.path()});
        create_store(first, kPass);
    }
    auto doc = data.path() / "vault.age";
    std::string bytes;
    {
        std::ifstream in(doc, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(in)), {});
    }
    std::string damaged = bytes;
    // Flips one bit in the fifth byte from the end; the length stays the same, so the damage shows
    // only in the content.
    damaged[damaged.size() - 5] ^= 0x20;
    { std::ofstream(doc, std::ios::binary | std::ios::trunc) << damaged; }
    BackendProcess backend({data.path()});
    EXPECT_NE(backend.error("unlock", {{"create", false}, {"password", kPass}}).find("beschädigt"), std::string::npos);
    std::ifstream in(doc, std::ios::binary);
    // The failed unlock must neither repair nor rewrite the file: it still holds the damaged bytes
    // exactly.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), damaged);
}

// A cut-off last write is dropped when the store opens and the user hears of it once,
// through the status; a journal that is gone refuses the store and names the file.
TEST(CrashSafety, ACutOffLastWriteIsReportedOnceAndAMissingJournalRefusesTheStore) {
    TempDir data;
    {
        BackendProcess first({data.path()});
        create_store(first, kPass);
        write_stamped(first, "save-server", server_args("eins"));
        write_stamped(first, "save-server", server_args("zwei"));
    }
    const auto journal = data.path() / "vault.journal";
    // Ten bytes off the end reach into the last write, zwei, and leave eins whole.
    std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 10);
    {
        BackendProcess backend({data.path()});
        EXPECT_EQ(server_names(backend.result("unlock", {{"create", false}, {"password", kPass}})),
                  std::set<std::string>{"eins"});
        const std::string notice = backend.result("status")["storeNotice"];
        EXPECT_NE(notice.find("unvollständig"), std::string::npos) << notice;
        // The first status call has handed the notice over, so the second finds it empty.
        EXPECT_EQ(backend.result("status")["storeNotice"], "");
    }
    std::filesystem::remove(journal);
    BackendProcess backend({data.path()});
    const std::string refused = backend.error("unlock", {{"create", false}, {"password", kPass}});
    EXPECT_NE(refused.find("vault.journal"), std::string::npos) << refused;
    // The refused unlock must not put a new journal in the place of the lost one.
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace trelvik::testing
