#include "link/backend_process.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "lib/process/child_process.hpp"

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
    static std::once_flag once;  // signal dispositions are the process's, set once for all connections
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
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

Bridge::Bridge(pid_t child, std::shared_ptr<wire::RequestChannel> requests, std::shared_ptr<wire::EventChannel> events,
               std::shared_ptr<wire::HandbackSlot> handbacks)
    : child_(child), requests_(std::move(requests)), events_(std::move(events)), handbacks_(std::move(handbacks)) {}

Bridge::~Bridge() {
    // 1. The writer's receive fails, it ends and closes the backend's input.
    requests_->close();
    // 2. It ends at the end of its input; after a second it is killed, and reaped either way.
    process::wait_or_kill(child_, std::chrono::seconds(1));
    // 3. Whatever the I/O threads still post goes nowhere.
    events_->detach();
    // A tree handed back and not yet reused goes with the connection.
    if (auto held = handbacks_->take()) secure::wipe_json(held->tree);
}

void Bridge::send(BackendRequest request) { requests_->send(std::move(request)); }

std::vector<BackendEvent> Bridge::drain_events() { return events_->drain(); }

void Bridge::hand_back(StateHandback& handback) { handbacks_->exchange(handback); }

void Bridge::give_line_block(secure::SecretString& block) { handbacks_->keep_line_block(block); }

SpawnResult spawn_backend(std::function<void()> repaint, const BackendLaunch& launch, ReplyPreparer prepare) {
    ignore_sigpipe();
    std::error_code ec;
    const auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ec.message();

    const auto executable = backend_executable(launch, own);
    const auto arguments = backend_arguments(launch);

    std::vector<std::string> argv = {executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The path is taken as it is, never searched; we ignore SIGPIPE, the backend gets
    // the default disposition back.
    process::Spawned spawned =
        process::spawn({.argv = argv, .pipe_stdin = true, .pipe_stdout = true, .reset_sigpipe = true});
    if (spawned.failure == process::Spawned::Failure::pipe) return os_error_text(spawned.error);
    if (!spawned.ok()) return "Backend " + argv[0] + " konnte nicht gestartet werden: " + os_error_text(spawned.error);
    const pid_t pid = spawned.child.pid;
    const int to_child = spawned.child.to_stdin.release();
    const int from_child = spawned.child.from_stdout.release();

    auto requests = std::make_shared<wire::RequestChannel>();
    auto events = std::make_shared<wire::EventChannel>(std::move(repaint));
    auto pending = std::make_shared<wire::PendingTable>();
    std::thread(wire::run_request_writer, requests, to_child, events, pending, wire::kMaxLineBytes).detach();
    auto handbacks = std::make_shared<wire::HandbackSlot>();
    std::thread(wire::run_response_reader, from_child, events, pending, std::move(prepare), wire::kMaxLineBytes,
                handbacks)
        .detach();
    return std::unique_ptr<BackendConnection>(std::make_unique<Bridge>(pid, requests, events, handbacks));
}

}  // namespace trelvik
