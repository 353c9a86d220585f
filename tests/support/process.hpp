#pragma once
// Runs a real program for a test. run_process feeds its standard input from a
// string and captures its standard output and error, killed after a timeout so
// that a hung peer cannot hang the suite; Child keeps a program running beside the
// test (a server, a peer driven over pipes) and ends it when dropped.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::test {

// Where a standard stream of a child goes.
enum class Stream {
    inherit,  // the test's own
    pipe,     // a pipe whose other end the test holds
    null,     // /dev/null
};

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] without a slash is looked up on PATH
    // Set on top of the test's environment; "unset" drops names from it, and a name
    // ending in '*' drops every name that begins so.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    Stream in = Stream::inherit;
    Stream out = Stream::inherit;
    Stream err = Stream::inherit;
    // When not empty: the stream is appended to this file (mode 0600) instead.
    std::filesystem::path out_file;
    std::filesystem::path err_file;
    rlim_t file_size_limit = RLIM_INFINITY;
    // A process group of its own, ended as a whole: for a peer that starts children.
    bool own_group = false;
    // How dropping it ends it: this signal, then a kill once the grace has passed.
    int stop_signal = SIGKILL;
    std::chrono::milliseconds stop_grace = std::chrono::seconds(5);
};

// The shell's reading of a wait status: the exit code, or 128 and the signal.
int exit_code(int wait_status);

// A program running beside the test. It starts with the default signal dispositions
// (SIGPIPE included), as from a shell; dropping it ends it if it still runs.
class Child {
public:
    Child() = default;
    // started() is false when the program could not be started (error() says why).
    explicit Child(const ChildOptions& options);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    // Our ends of the piped streams; -1 when not piped or closed.
    int in() const { return in_; }
    int out() const { return out_; }
    int err() const { return err_; }
    // Hands our end over to the caller, who closes it.
    int take_out() { return std::exchange(out_, -1); }
    int take_err() { return std::exchange(err_, -1); }
    void close_in();

    // Whether it has not yet ended (reaping it when it has).
    bool running();
    // Its wait status once it has ended by `deadline`.
    std::optional<int> wait_until(Clock::time_point deadline);
    // Sends `signal`, gives it `grace` to end, then kills it; reaps it either way and
    // returns its wait status.
    int stop(int signal, std::chrono::milliseconds grace);
    // Ends it as dropping it would.
    int stop() { return stop(stop_signal_, stop_grace_); }
    // Kills it at once and reaps it.
    int kill();
    // Its wait status, once it has been reaped.
    std::optional<int> status() const { return status_; }

private:
    void signal(int signal) const;
    // Reaps it once it has been killed; its wait status.
    int reap_now();
    void close_all();

    pid_t pid_ = -1;
    bool started_ = false;
    bool group_ = false;
    int stop_signal_ = SIGKILL;
    std::chrono::milliseconds stop_grace_{0};
    std::optional<int> status_;
    std::string error_;
    int in_ = -1, out_ = -1, err_ = -1;
};

// The next line read from `fd` (without its line feed), a byte at a time so that
// what follows stays in the pipe; none when the stream ends or the deadline passes first.
std::optional<std::string> read_line(int fd, Clock::time_point deadline);
// Everything read from `fd` until it ends or the deadline passes.
std::string read_to_end(int fd, Clock::time_point deadline);

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal or not started
    std::string out;
    std::string err;
    bool timed_out = false;
};

enum class Stdout {
    captured,     // collected in ProcessResult::out
    closed_pipe,  // a pipe whose reading end is already closed: every write fails
};

// Runs the program to its end with `input` on its standard input.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          Stdout stdout_to = Stdout::captured);
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, Stdout stdout_to) {
    return run_process(argv, input, std::chrono::seconds(60), stdout_to);
}
// The same with the environment, limits and group of `options` (its streams are the runner's).
ProcessResult run_process(ChildOptions options, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          Stdout stdout_to = Stdout::captured);

struct ForkedResult {
    int status = -1;       // the wait status
    std::string reported;  // what it wrote to its report descriptor
    bool timed_out = false;
};

// Runs `body` in a forked copy of the test process, for a test that lets the code
// under test die part-way (it may end the copy at any point with _exit); the copy
// exits with what `body` returns. A copy still running at the deadline is killed.
ForkedResult run_forked(const std::function<int(int report)>& body,
                        std::chrono::milliseconds timeout = std::chrono::minutes(2));

// Runs the program on a new terminal (for programs that read a passphrase from
// the terminal): each time the terminal shows the next prompt, its answer is typed.
ProcessResult run_on_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& prompts_and_answers,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The path of a program built beside the test programs' build folder.
std::string built_program(const std::string& name);

}  // namespace trelvik::test
