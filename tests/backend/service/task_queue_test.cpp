// The worker's queue: the application's requests and the store's upkeep never wait
// behind the AI clients' work, however much of it is queued.
#include "backend/service/task_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::backend {
namespace {

TEST(TaskQueue, TakesUpkeepThenTheUsersRequestsThenTheClientsWorkInOrderWithinEach) {
    TaskQueue queue;
    std::vector<std::string> ran;
    std::promise<void> started, release;
    auto held = release.get_future().share();
    // The worker is busy with a client's task while everything else arrives.
    queue.push(Lane::Clients, [&] {
        ran.push_back("client 0");
        started.set_value();
        held.wait();
    });
    std::thread worker([&] { queue.run(); });
    started.get_future().wait();
    for (int i = 1; i <= 1500; ++i) queue.push(Lane::Clients, [&, i] { ran.push_back("client " + std::to_string(i)); });
    queue.push(Lane::User, [&] { ran.push_back("snapshot"); });
    queue.push(Lane::Upkeep, [&] { ran.push_back("tick"); });
    queue.push(Lane::User, [] { throw std::runtime_error("failed request"); });
    queue.push(Lane::User, [&] { ran.push_back("save-server"); });
    queue.close();
    release.set_value();
    worker.join();
    ASSERT_EQ(ran.size(), 1504u);
    EXPECT_EQ(ran[0], "client 0");
    EXPECT_EQ(ran[1], "tick");
    EXPECT_EQ(ran[2], "snapshot");
    EXPECT_EQ(ran[3], "save-server");
    for (int i = 1; i <= 1500; ++i) EXPECT_EQ(ran[3 + i], "client " + std::to_string(i));
}

}  // namespace
}  // namespace trelvik::backend
