/*
 * Checks how a byte stream from a file descriptor is cut into lines, including a last line without
 * LF and lines over the limit. A helper sends text through a pipe and collects each status with
 * its text until the reader reports the end or an error.
 */
#include "backend/protocol/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

namespace trelvik::backend {
namespace {

// Feeds `input` through a pipe and reads it back with the given line limit.
std::vector<std::pair<LineReader::Status, std::string>> read_all(const std::string& input, std::size_t limit) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            // At most seven bytes per write, so a line can arrive in pieces and the reader has to
            // join them.
            ssize_t n = ::write(fds[1], input.data() + done, std::min<std::size_t>(input.size() - done, 7));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    LineReader reader(fds[0], limit);
    std::vector<std::pair<LineReader::Status, std::string>> out;
    secure::SecureBytes line;
    for (;;) {
        auto s = reader.next(line);
        if (s == LineReader::Status::End || s == LineReader::Status::Error) break;
        out.emplace_back(s, std::string(line.begin(), line.end()));
    }
    writer.join();
    ::close(fds[0]);
    return out;
}

TEST(LineReader, SplitsLinesAndKeepsALastLineWithoutLf) {
    auto lines = read_all("eins\nzwei\n\ndrei", 100);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, "eins");
    EXPECT_EQ(lines[2].second, "");
    EXPECT_EQ(lines[3].second, "drei");
}

TEST(LineReader, LimitCountsTheLfAndSkipsOnlyTheLongLine) {
    // Limit 6: "12345\n" fits exactly, "123456\n" does not.
    auto lines = read_all("12345\n123456\nok\n", 6);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, LineReader::Status::Line);
    EXPECT_EQ(lines[1].first, LineReader::Status::TooLong);
    // An overlong line comes back without its text, and reading goes on with the line after it.
    EXPECT_EQ(lines[1].second, "");
    EXPECT_EQ(lines[2].second, "ok");
}

}  // namespace
}  // namespace trelvik::backend
