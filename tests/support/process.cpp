/*
 * Starts programs for tests, feeds and reads their streams, and ends them within a deadline. Child
 * owns one process and its pipe ends: its constructor forks and learns whether exec worked, and
 * status_ is filled once the process has been reaped. run_process builds on Child and moves input,
 * output and errors in one poll loop. run_forked and run_on_terminal fork by themselves, the first
 * to run a function of the test, the second to answer prompts over a pseudo-terminal. Wait
 * statuses stay raw inside Child; exit_code decodes them.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace trelvik::test {
namespace {

// The pointers lead into `strings`, which must outlive the result and stay unchanged while it is
// used. The closing null is the end mark exec needs.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Inherited variables that options.env sets again are dropped first, so the new value does not
// stand beside an old one of the same name.
std::vector<std::string> environment_for(const ChildOptions& options) {
    auto dropped = [&](std::string_view name) {
        for (const std::string& unset : options.unset) {
            const std::string_view u = unset;
            // A trailing '*' makes the entry a prefix: "LC_*" drops LC_ALL and LC_TIME, while
            // "LANG" drops LANG but not LANGUAGE.
            if (!u.empty() && u.back() == '*' ? name.starts_with(u.substr(0, u.size() - 1)) : name == u) return true;
        }
        for (const auto& [key, value] : options.env)
            if (name == key) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (!dropped(entry.substr(0, entry.find('=')))) env.emplace_back(entry);
    }
    for (const auto& [key, value] : options.env) env.push_back(key + "=" + value);
    return env;
}

// Looked up before the fork: between fork and exec only the plainest calls are safe.
std::string program_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current folder, so "/bin::/usr/bin" tries /bin, then ".",
        // then /usr/bin.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Setting the caller's variable to -1 makes a second close do nothing, so the cleanup paths may
// overlap.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

// Death by a signal is told as shells do: SIGKILL, number 9, gives 137.
int exit_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// On failure the constructor does not throw: it leaves started_ false, the reason in error_ and
// the pipe ends closed. It returns only after exec has succeeded or failed, so a started Child is
// already running its program.
Child::Child(const ChildOptions& options)
    : group_(options.own_group), stop_signal_(options.stop_signal), stop_grace_(options.stop_grace) {
    if (options.argv.empty()) {
        error_ = "no program given";
        return;
    }
    const std::string program = program_path(options.argv[0]);
    if (program.empty()) {
        error_ = options.argv[0] + ": not found";
        return;
    }
    // Named copies, because argv and envp below point into them until the exec.
    std::vector<std::string> args = options.argv, env = environment_for(options);
    const std::vector<char*> argv = c_strings(args), envp = c_strings(env);

    // The child's ends of its three streams (-1: the test's own) and ours.
    int child_ends[3] = {-1, -1, -1};
    int* ours[3] = {&in_, &out_, &err_};
    const Stream streams[3] = {options.in, options.out, options.err};
    const std::filesystem::path* files[3] = {nullptr, &options.out_file, &options.err_file};
    // The message is made before the closes, which could change errno.
    auto fail = [&](const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        for (int& fd : child_ends) close_fd(fd);
        close_all();
    };
    // A file given for output or errors wins over the stream setting. Everything opened here is
    // close-on-exec, so programs started later do not inherit these ends and hold a pipe open.
    for (int i = 0; i < 3; ++i) {
        if (files[i] != nullptr && !files[i]->empty()) {
            // With O_APPEND, output and errors may go to the same file without overwriting each
            // other.
            child_ends[i] = ::open(files[i]->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (child_ends[i] < 0) {
                fail("open");
                return;
            }
        } else if (streams[i] == Stream::null) {
            child_ends[i] = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (child_ends[i] < 0) {
                fail("open");
                return;
            }
        } else if (streams[i] == Stream::pipe) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                fail("pipe");
                return;
            }
            // Stream 0 flows towards the child, so it gets the reading end; for 1 and 2 it gets
            // the writing end.
            child_ends[i] = i == 0 ? ends[0] : ends[1];
            *ours[i] = i == 0 ? ends[1] : ends[0];
        }
    }
    // Carries exec's errno back; closed by a successful exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        fail("pipe");
        return;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        close_fd(report[0]);
        close_fd(report[1]);
        {
            fail("fork");
            return;
        }
    }
    if (pid == 0) {
        if (options.own_group) ::setpgid(0, 0);
        // An ignored signal stays ignored across exec; the program gets the default.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        // The signal mask also survives exec, so signals blocked in the test would stay blocked in
        // the program.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The copies made by dup2 lack the close-on-exec flag, so they stay open in the program
        // while the originals close.
        for (int i = 0; i < 3; ++i)
            if (child_ends[i] >= 0) ::dup2(child_ends[i], i);
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        // Saved at once, before another call can change errno.
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    for (int& fd : child_ends) close_fd(fd);
    // The read below sees the end of the pipe only when no writing end is left, so ours must go
    // first.
    close_fd(report[1]);
    int exec_error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close_fd(report[0]);
    // Bytes in the pipe are exec's errno, so the fork is reaped here and never becomes a started
    // Child. A read of 0 means exec closed the pipe by succeeding.
    if (n > 0) {
        reap(pid);
        error_ = options.argv[0] + ": " + std::strerror(exec_error);
        close_all();
        return;
    }
    pid_ = pid;
    started_ = true;
}

// The source is left unstarted with its descriptors at -1, so its destructor neither signals the
// process nor closes the pipes.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      started_(std::exchange(other.started_, false)),
      group_(other.group_),
      stop_signal_(other.stop_signal_),
      stop_grace_(other.stop_grace_),
      status_(std::exchange(other.status_, std::nullopt)),
      error_(std::move(other.error_)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

// The former process is ended when `old` leaves the block, after the new state is in place, so an
// assignment can take as long as stopping that process does.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Child old(std::move(*this));  // ends the running one
        pid_ = std::exchange(other.pid_, -1);
        started_ = std::exchange(other.started_, false);
        group_ = other.group_;
        stop_signal_ = other.stop_signal_;
        stop_grace_ = other.stop_grace_;
        status_ = std::exchange(other.status_, std::nullopt);
        error_ = std::move(other.error_);
        in_ = std::exchange(other.in_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
    }
    return *this;
}

// Input is closed before any signal, so the program sees the end of its input first. A process
// already reaped is not signalled.
Child::~Child() {
    close_in();
    if (started_ && !status_) stop();
    close_all();
}

void Child::close_in() { close_fd(in_); }

void Child::close_all() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

void Child::signal(int signal) const {
    // After the reaping the system may give the pid to another process, so nothing is sent once
    // status_ is set.
    if (!started_ || status_) return;
    if (group_) ::kill(-pid_, signal);
    ::kill(pid_, signal);
}

// This also reaps: the call that finds the process ended stores its status, and later calls answer
// from status_ without asking the system again.
bool Child::running() {
    if (!started_ || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
}

std::optional<int> Child::wait_until(Clock::time_point deadline) {
    // The prefix is needed, as the plain name would find this member. The check runs every 10 ms,
    // and status_ is still empty if the deadline passes first.
    test::wait_until(
        deadline, [&] { return !running(); }, std::chrono::milliseconds(10));
    return status_;
}

// Waits without a deadline, so stop() and kill() call it only once the process has ended or has
// been sent SIGKILL. The result is a raw wait status, or -1 if nothing was started.
int Child::reap_now() {
    if (!started_) return -1;
    if (!status_) status_ = reap(pid_);
    return *status_;
}

int Child::stop(int signal_number, std::chrono::milliseconds grace) {
    if (!started_) return -1;
    signal(signal_number);
    // SIGKILL cannot be caught, so it gets no grace; after another signal it follows only if the
    // process outlives the grace.
    if (signal_number != SIGKILL && !wait_until(deadline_in(grace))) signal(SIGKILL);
    return reap_now();
}

int Child::kill() {
    signal(SIGKILL);
    return reap_now();
}

namespace {

// Whether `fd` has something to read (or has ended) before the deadline.
bool readable_before(int fd, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each pass, so an interrupted poll does not extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// Reads byte by byte, so what follows the newline stays in the pipe for the next call. The newline
// is not returned, and a line cut short by the deadline or the end gives nullopt.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
    std::string line;
    for (;;) {
        if (!readable_before(fd, deadline)) return std::nullopt;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

// Returns what has come by the deadline or the end; the result does not tell which of the two
// stopped it.
std::string read_to_end(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[4096];
    while (readable_before(fd, deadline)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          std::chrono::milliseconds timeout, Stdout stdout_to) {
    return run_process(ChildOptions{.argv = argv}, input, timeout, stdout_to);
}

ProcessResult run_process(ChildOptions options, const std::string& input, std::chrono::milliseconds timeout,
                          Stdout stdout_to) {
    ::signal(SIGPIPE, SIG_IGN);
    // The loop below needs three pipes, so the caller's stream and file choices are overridden.
    // SIGPIPE is ignored in the whole test process from here on, so that writing to a program that
    // has gone fails with an error instead of ending the test.
    options.in = options.out = options.err = Stream::pipe;
    options.out_file.clear();
    options.err_file.clear();
    Child child(options);
    ProcessResult result;
    if (!child.started()) {
        result.exit_code = 127;  // as a shell says of a program it cannot run
        result.err = child.error();
        return result;
    }
    // The input end still belongs to the child and is closed through close_in(), whereas the two
    // output ends are closed here.
    int in_fd = child.in(), out_fd = child.take_out(), err_fd = child.take_err();
    if (stdout_to == Stdout::closed_pipe) close_fd(out_fd);
    std::size_t written = 0;
    // Without input the pipe is closed at once, so a program that reads to the end does not hang.
    // Otherwise writes must not block: the program could be stuck on a full output pipe while we
    // are stuck on its full input pipe.
    if (input.empty()) {
        child.close_in();
        in_fd = -1;
    } else {
        ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    const auto deadline = deadline_in(timeout);
    std::vector<char> buffer(1 << 16);
    // Runs until both outputs have ended, even if some input is still unsent.
    while (out_fd >= 0 || err_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        // After an interrupted poll the revents are still 0, so the pass below skips each entry
        // and the deadline is checked again.
        if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // An error such as EPIPE means the program will read no more, so the rest of the
                // input counts as sent and the pipe is closed. EAGAIN only means the pipe is full
                // for now.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written == input.size()) {
                    child.close_in();
                    in_fd = -1;
                }
                continue;
            }
            // A closed descriptor is already -1 here, so an entry that does not match out_fd
            // belongs to the errors.
            int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            ssize_t r = ::read(fd, buffer.data(), buffer.size());
            if (r > 0) {
                sink.append(buffer.data(), static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close_fd(fd);
            }
        }
    }
    child.close_in();
    close_fd(out_fd);
    close_fd(err_fd);
    // A program may close its output and go on: the deadline holds for its end too.
    std::optional<int> ended = result.timed_out ? std::nullopt : child.wait_until(deadline);
    if (!ended) result.timed_out = true;
    const int status = ended ? *ended : child.kill();
    // Unlike exit_code(), this gives -1 for death by a signal, which includes the kill after a
    // timeout.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs `body` in a forked copy of the test, whose exit code is what `body` returns. Leaving by
// _exit skips the exit handlers and static destructors copied from the test. Only the calling
// thread exists in the copy, so `body` cannot count on others.
ForkedResult run_forked(const std::function<int(int report)>& body, std::chrono::milliseconds timeout) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(report[0]);
        ::_exit(body(report[1]));
    }
    ::close(report[1]);
    ForkedResult result;
    const auto deadline = deadline_in(timeout);
    // Reading comes before waiting, since a report larger than the pipe holds would otherwise
    // block the child for good. The waiting below shares the same deadline.
    result.reported = read_to_end(report[0], deadline);
    ::close(report[0]);
    const bool ended = wait_until(
        deadline,
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            result.status = status;
            return true;
        },
        std::chrono::milliseconds(5));
    if (!ended) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
        result.status = reap(pid);
    }
    return result;
}

// For programs that insist on a terminal. Their output and errors arrive mixed in result.out, and
// prompts are answered strictly in the order given.
ProcessResult run_on_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& prompts_and_answers,
                              std::chrono::milliseconds timeout) {
    std::vector<std::string> args_text = argv;
    auto args = c_strings(args_text);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ProcessResult result;
    // `next` is the prompt awaited and `seen` the offset just past the last one matched, so equal
    // prompts are told apart: after "PIN: " at offset 0, the search for a second "PIN: " starts at
    // 5.
    std::size_t next = 0, seen = 0;
    const auto deadline = deadline_in(timeout);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t r = ::read(master, buffer, sizeof buffer);
        if (r <= 0) break;  // EIO once the program has closed the terminal
        result.out.append(buffer, static_cast<std::size_t>(r));
        if (next < prompts_and_answers.size()) {
            // Searches the collected text rather than the latest read, as a prompt may arrive in
            // pieces.
            auto at = result.out.find(prompts_and_answers[next].first, seen);
            if (at != std::string::npos) {
                seen = at + prompts_and_answers[next].first.size();
                // A carriage return is what the Enter key sends; the terminal's default settings
                // turn it into a newline.
                std::string answer = prompts_and_answers[next].second + "\r";
                if (::write(master, answer.data(), answer.size()) < 0) break;
                ++next;
            }
        }
    }
    ::close(master);
    if (result.timed_out) ::kill(pid, SIGKILL);
    const int status = reap(pid);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Without TRELVIK_BUILD_DIR the path is relative to the current folder. The slash in the result
// keeps program_path from searching PATH.
std::string built_program(const std::string& name) {
    const char* dir = std::getenv("TRELVIK_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

}  // namespace trelvik::test
