#include "lib/process/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace trelvik::process {
namespace {

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) return text;
    }
}

TEST(ChildProcess, PipesCarryInputAndOutputAndTheArgumentsReachNoShell) {
    Spawned s = spawn({.argv = {"/bin/sh", "-c", "cat; printf '%s' \"$1\"", "sh", "$(echo not run); *"},
                       .pipe_stdin = true,
                       .pipe_stdout = true});
    ASSERT_TRUE(s.ok()) << s.error;
    const std::string input = "line\n";
    ASSERT_EQ(::write(s.child.to_stdin.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    s.child.to_stdin.reset();
    EXPECT_EQ(read_all(s.child.from_stdout.get()), "line\n$(echo not run); *");
    const int status = wait_for_exit(s.child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcess, UnpipedStreamsAreLeftAlone) {
    Spawned s = spawn({.argv = {"/bin/true"}});
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.child.to_stdin.valid());
    EXPECT_FALSE(s.child.from_stdout.valid());
    EXPECT_EQ(wait_for_exit(s.child.pid), 0);
}

TEST(ChildProcess, PathSearchOnlyWhenAsked) {
    Spawned bare = spawn({.argv = {"true"}});
    EXPECT_EQ(bare.failure, Spawned::Failure::spawn);
    EXPECT_EQ(bare.error, ENOENT);
    EXPECT_EQ(bare.child.pid, -1);

    Spawned searched = spawn({.argv = {"true"}, .search_path = true});
    ASSERT_TRUE(searched.ok()) << searched.error;
    EXPECT_EQ(wait_for_exit(searched.child.pid), 0);

    Spawned empty = spawn({});
    EXPECT_EQ(empty.failure, Spawned::Failure::spawn);
}

// A shell that sends itself SIGPIPE survives only while the signal stays ignored.
TEST(ChildProcess, SigpipeDefaultComesBackOnlyWhenAsked) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> argv = {"/bin/sh", "-c", "kill -PIPE $$; exit 3"};
    for (const bool reset : {false, true}) {
        Spawned s = spawn({.argv = argv, .reset_sigpipe = reset});
        ASSERT_TRUE(s.ok());
        const int status = wait_for_exit(s.child.pid);
        if (reset) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        }
    }
    std::signal(SIGPIPE, previous);
}

TEST(ChildProcess, WaitOrKillReapsAChildThatEndsWithItsInput) {
    Spawned s = spawn({.argv = {"/bin/cat"}, .pipe_stdin = true});
    ASSERT_TRUE(s.ok());
    s.child.to_stdin.reset();
    EXPECT_TRUE(wait_or_kill(s.child.pid, std::chrono::seconds(30)));
    errno = 0;
    EXPECT_EQ(::waitpid(s.child.pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, WaitOrKillKillsAChildThatStaysAndReapsIt) {
    // cat with its input still open never ends on its own.
    Spawned s = spawn({.argv = {"/bin/cat"}, .pipe_stdin = true});
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(wait_or_kill(s.child.pid, std::chrono::milliseconds(20)));
    errno = 0;
    EXPECT_EQ(::waitpid(s.child.pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, WaitOrKillOnAChildAlreadyReaped) {
    Spawned s = spawn({.argv = {"/bin/true"}});
    ASSERT_TRUE(s.ok());
    wait_for_exit(s.child.pid);
    EXPECT_TRUE(wait_or_kill(s.child.pid, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace trelvik::process
