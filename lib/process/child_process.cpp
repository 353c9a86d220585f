/*
 * Starts a program with posix_spawn, with pipes on its standard input and output where asked, and
 * later waits for it or kills it. The caller gets the pid and our pipe ends from spawn and passes
 * the pid to one of the two waiting functions, since an ended child stays a zombie until it is
 * reaped. wait_or_kill waits up to the deadline and then tries a reap that does not block, so the
 * kill goes only to a child not yet reaped.
 */
#include "lib/process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace trelvik::process {
namespace {

struct Pipe {
    files::UniqueFd read;
    files::UniqueFd write;
};

int open_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec, so that no other child inherits an end and keeps the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return 0;
}

// Reaps without blocking: true when the child is gone (reaped now or before).
bool reaped_now(pid_t pid) {
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // ECHILD: nothing left to reap
    }
}

// Waits until the child has exited or the deadline has passed, without reaping.
// A pidfd turns readable when the child ends; a kernel without pidfds gets short polls.
void wait_until_exited(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        files::UniqueFd owned(pidfd);
        for (;;) {
            // Rounded up: 0.4 ms left polls for 1 ms, while rounding down would give 0 and return
            // before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd entry{pidfd, POLLIN, 0};
            const int r = ::poll(&entry, 1, static_cast<int>(left.count()));
            // A timeout or an interrupting signal goes round again with the time left recomputed;
            // a readable pidfd or another poll error ends the wait.
            if (r != 0 && !(r < 0 && errno == EINTR)) return;
        }
    }
    while (std::chrono::steady_clock::now() < deadline) {
        // This fallback does reap; the reaped_now in wait_or_kill then meets ECHILD and still
        // answers true.
        if (reaped_now(pid)) return;
        timespec step{0, 10'000'000};
        ::nanosleep(&step, nullptr);
    }
}

}  // namespace

Spawned spawn(const SpawnRequest& request) {
    Spawned result;
    Pipe in, out;
    for (auto [wanted, pipe] : {std::pair{request.pipe_stdin, &in}, std::pair{request.pipe_stdout, &out}}) {
        if (!wanted) continue;
        if (const int error = open_pipe(*pipe); error != 0) {
            result.failure = Spawned::Failure::pipe;
            result.error = error;
            return result;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    if (request.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, and the default set takes effect only with the
    // SETSIGDEF flag.
    if (request.reset_sigpipe) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

    // posix_spawn takes non-const pointers, hence the copy; args must not change while argv points
    // into its strings.
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // Both calls return the error number instead of setting errno. An empty vector gets EINVAL
    // here, as argv[0] would be null.
    const int rc = args.empty()          ? EINVAL
                   : request.search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                                         : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        result.failure = Spawned::Failure::spawn;
        result.error = rc;
        return result;
    }
    result.child.pid = pid;
    // The child's ends stay behind in the local pipes: a write end kept open on our side would
    // hide the end of the child's output.
    result.child.to_stdin = std::move(in.write);
    result.child.from_stdout = std::move(out.read);
    return result;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

bool wait_or_kill(pid_t pid, std::chrono::milliseconds bound) {
    wait_until_exited(pid, std::chrono::steady_clock::now() + bound);
    if (reaped_now(pid)) return true;
    ::kill(pid, SIGKILL);
    wait_for_exit(pid);
    return false;
}

}  // namespace trelvik::process
