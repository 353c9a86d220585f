#include "tests/backend/support/backend_client.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trelvik::testing {

std::filesystem::path BackendProcess::program() {
    const char* dir = std::getenv("TRELVIK_BUILD_DIR");
    return std::filesystem::path(dir != nullptr ? dir : TRELVIK_BUILD_DIR) / "Trelvik.Backend";
}

BackendProcess::BackendProcess(BackendOptions options) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string exe = program().string();
    std::string dir = options.data_dir.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (!options.stderr_file.empty()) {
            int err = ::open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (err >= 0) ::dup2(err, 2);
        }
        ::setenv("TRELVIK_SCRYPT_LOG_N", "10", 1);
        ::setenv("TRELVIK_SESSION_WATCH", "", 1);
        // Every write of every test checks that the store's kept record texts match.
        ::setenv("TRELVIK_CHECK_RECORD_TEXTS", "1", 1);
        for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
        if (options.file_size_limit != RLIM_INFINITY) {
            rlimit lim{options.file_size_limit, options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        ::execl(exe.c_str(), exe.c_str(), "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    reader_ = std::make_unique<test::JsonLineReader>(out[0]);
}

BackendProcess::~BackendProcess() {
    if (pid_ > 0) {
        if (to_child_ >= 0) ::close(to_child_);
        to_child_ = -1;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    reader_.reset();
}

void BackendProcess::send_raw(const std::string& line) { test::write_all(to_child_, line + "\n"); }

std::uint64_t BackendProcess::send(const std::string& method, const json& args) {
    std::uint64_t id = ++next_id_;
    send_raw(json{{"args", args}, {"id", id}, {"method", method}}.dump());
    return id;
}

json BackendProcess::reply(std::uint64_t id, std::chrono::milliseconds timeout) {
    json found = reader_->wait_for(
        [&](const json& line) { return line.is_object() && line.contains("id") && line["id"] == id; }, timeout);
    if (found.is_null()) ADD_FAILURE() << "no reply to request " << id;
    return found;
}

json BackendProcess::call(const std::string& method, const json& args) { return reply(send(method, args)); }

json BackendProcess::result(const std::string& method, const json& args) {
    json r = call(method, args);
    EXPECT_EQ(r.value("ok", false), true) << method << ": " << r.dump();
    return r.value("result", json());
}

std::string BackendProcess::error(const std::string& method, const json& args) {
    json r = call(method, args);
    EXPECT_EQ(r.value("ok", true), false) << method << " should fail: " << r.dump();
    return r.value("error", std::string());
}

bool BackendProcess::wait_notification(const std::string& name, std::chrono::milliseconds timeout) {
    return !reader_
                ->wait_for([&](const json& line) { return line.is_object() && line.value("notification", "") == name; },
                           timeout)
                .is_null();
}

std::vector<json> BackendProcess::lines() const { return reader_->lines(); }

int BackendProcess::finish() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    reader_->join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void BackendProcess::kill_hard() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
    reader_->join();
}

json create_store(BackendProcess& backend, const std::string& passphrase) {
    return backend.result("unlock", {{"create", true}, {"password", passphrase}});
}

json stamped(BackendProcess& backend, json args) {
    json state = backend.result("snapshot");
    args["contextId"] = state["context"]["id"];
    args["baseRevision"] = state["context"]["revision"];
    return args;
}

json write_stamped(BackendProcess& backend, const std::string& method, json args) {
    return backend.result(method, stamped(backend, std::move(args)));
}

void seed_store_with_server(const std::filesystem::path& data_dir, const std::string& passphrase, const json& server) {
    std::filesystem::create_directories(data_dir);
    BackendProcess backend({.data_dir = data_dir});
    create_store(backend, passphrase);
    backend.result("save-server", stamped(backend, {{"server", server}}));
    ASSERT_EQ(backend.finish(), 0);
}

}  // namespace trelvik::testing
