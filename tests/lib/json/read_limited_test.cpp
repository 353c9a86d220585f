#include "lib/json/read_limited.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <thread>

namespace trelvik::json {
namespace {

// Feeds `size` bytes through a pipe from another thread, as a caller would.
LimitedRead read_piped(std::size_t size, std::size_t limit) {
    std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the writer is done
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([fd = fds[1], size] {
        std::string chunk(4096, 'r');
        std::size_t left = size;
        while (left > 0) {
            ssize_t n = write(fd, chunk.data(), std::min(left, chunk.size()));
            if (n <= 0) break;  // the reader stopped early and closed its end
            left -= static_cast<std::size_t>(n);
        }
        close(fd);
    });
    LimitedRead result = read_up_to(fds[0], limit);
    close(fds[0]);
    writer.join();
    return result;
}

TEST(ReadLimited, StopsAtTheLimit) {
    struct Case {
        std::size_t size, limit, expected;
    } cases[] = {
        {0, 100, 0}, {99, 100, 99}, {100, 100, 100}, {101, 100, 100}, {300000, 200001, 200001},  // several growth steps
    };
    for (const auto& c : cases) {
        auto r = read_piped(c.size, c.limit);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.bytes.size(), c.expected) << c.size << "/" << c.limit;
    }
}

TEST(ReadLimited, ReportsReadError) {
    auto r = read_up_to(-1, 10);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("failed to read standard input"), std::string::npos);
    EXPECT_TRUE(r.bytes.empty());
}

}  // namespace
}  // namespace trelvik::json
