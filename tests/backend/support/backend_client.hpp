#pragma once
// Drives the real Trelvik.Backend over pipes in a temporary data directory: sends
// requests, waits for the reply with the same id, collects notifications.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/json.hpp"

#include "tests/support/json_lines.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::testing {

// The passphrase the backend tests create their stores with.
inline const std::string kPass = "correct horse battery staple";

using json = trelvik::Json;

using test::TempDir;

struct BackendOptions {
    std::filesystem::path data_dir;
    std::vector<std::pair<std::string, std::string>> env;  // on top of the test defaults
    rlim_t file_size_limit = RLIM_INFINITY;
    std::filesystem::path stderr_file;  // empty: the test's own standard error
};

class BackendProcess {
public:
    static std::filesystem::path program();
    explicit BackendProcess(BackendOptions options);
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    // Sends one request; returns its id.
    std::uint64_t send(const std::string& method, const json& args = json::object());
    void send_raw(const std::string& line);  // a line as is (LF appended)
    // The reply with that id (the whole reply object); fails the test after the timeout.
    json reply(std::uint64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The next line that is a reply with a null id (an unreadable request's answer).
    json call(const std::string& method, const json& args = json::object());
    json result(const std::string& method, const json& args = json::object());        // expects ok
    std::string error(const std::string& method, const json& args = json::object());  // expects a failure
    bool wait_notification(const std::string& name, std::chrono::milliseconds timeout);
    std::vector<json> lines() const;  // everything read so far

    // Ends the input and waits for the exit status.
    int finish();
    void kill_hard();
    pid_t pid() const { return process_.pid(); }

private:
    test::Child process_;
    std::uint64_t next_id_ = 0;
    std::unique_ptr<test::JsonLineReader> reader_;
};

// Opens a new store (create) and returns the state.
json create_store(BackendProcess& backend, const std::string& passphrase = kPass);
// Adds the write stamp of the current state.
json stamped(BackendProcess& backend, json args);
// Sends a write method with the current write stamp and returns its result.
json write_stamped(BackendProcess& backend, const std::string& method, json args);
// A new store under `passphrase` holding the one `server` (a "save-server" record),
// made by the backend program in `data_dir` (created when missing) before a window
// opens on it.
void seed_store_with_server(const std::filesystem::path& data_dir, const std::string& passphrase, const json& server);

}  // namespace trelvik::testing
