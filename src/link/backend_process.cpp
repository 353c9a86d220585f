#include "link/backend_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace trelvik {
namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string os_error_text(int error) { return std::strerror(error); }

// A write to a backend that has gone must fail with EPIPE, not end the program.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void sleep_50ms() {
    timespec left{0, 50'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

BackendLaunch current_backend_launch() { return {env_value("QELT_BACKEND"), env_value("QELT_DATA_DIR")}; }

std::filesystem::path backend_executable(const BackendLaunch& launch, const std::filesystem::path& own_executable) {
    if (launch.backend_override) return std::filesystem::path(*launch.backend_override);
    return own_executable.parent_path() / "Trelvik.Backend";
}

std::vector<std::string> backend_arguments(const BackendLaunch& launch) {
    if (!launch.data_dir) return {};
    return {"--data-dir", *launch.data_dir};
}

Bridge::Bridge(pid_t child, std::shared_ptr<wire::RequestChannel> requests, std::shared_ptr<wire::EventChannel> events)
    : child_(child), requests_(std::move(requests)), events_(std::move(events)) {}

Bridge::~Bridge() {
    // 1. The writer's receive fails, it ends and closes the backend's input.
    requests_->close();
    // 2. Up to 20 checks, 50 ms apart.
    bool exited = false;
    for (int check = 0; check < 20 && !exited; ++check) {
        int status = 0;
        const pid_t r = waitpid(child_, &status, WNOHANG);
        if (r == child_) {
            exited = true;
            break;
        }
        sleep_50ms();
    }
    // 3. Then the kill signal and a blocking wait.
    if (!exited) {
        kill(child_, SIGKILL);
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // 4. Whatever the I/O threads still post goes nowhere.
    events_->detach();
}

void Bridge::send(BackendRequest request) { requests_->send(std::move(request)); }

std::vector<BackendEvent> Bridge::drain_events() { return events_->drain(); }

SpawnResult spawn_backend(std::function<void()> repaint, const BackendLaunch& launch, ReplyPreparer prepare) {
    ignore_sigpipe();
    std::error_code ec;
    const auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ec.message();

    const auto executable = backend_executable(launch, own);
    const auto arguments = backend_arguments(launch);

    // Close-on-exec, so that no other child (the backend's included) inherits
    // the other ends and keeps a pipe open after the backend has gone.
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return os_error_text(errno);
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        const int e = errno;
        close(to_child[0]);
        close(to_child[1]);
        return os_error_text(e);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // We ignore SIGPIPE; the backend gets the default disposition back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    std::string program = executable.string();
    argv.push_back(program.data());
    std::vector<std::string> args_copy = arguments;
    for (auto& a : args_copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn (not posix_spawnp): the path is taken as it is, never searched.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) {
        close(to_child[1]);
        close(from_child[0]);
        return "Backend " + program + " konnte nicht gestartet werden: " + os_error_text(rc);
    }

    auto requests = std::make_shared<wire::RequestChannel>();
    auto events = std::make_shared<wire::EventChannel>(std::move(repaint));
    auto pending = std::make_shared<wire::PendingTable>();
    std::thread(wire::run_request_writer, requests, to_child[1], events, pending, wire::kMaxLineBytes).detach();
    std::thread(wire::run_response_reader, from_child[0], events, pending, std::move(prepare), wire::kMaxLineBytes)
        .detach();
    return std::unique_ptr<BackendConnection>(std::make_unique<Bridge>(pid, requests, events));
}

}  // namespace trelvik
