/*
 * Runs the backend program as a child process and talks to it in lines of JSON. A request gets a
 * fresh id and goes down the input pipe; a reader takes the output, where replies are found by id
 * and notifications by name. The helpers at the end build on this to create a store, stamp writes
 * with the current revision and prepare a data directory.
 */
#include "tests/backend/support/backend_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trelvik::testing {

std::filesystem::path BackendProcess::program() {
    // The environment variable wins over the directory compiled in.
    const char* dir = std::getenv("TRELVIK_BUILD_DIR");
    return std::filesystem::path(dir != nullptr ? dir : TRELVIK_BUILD_DIR) / "Trelvik.Backend";
}

BackendProcess::BackendProcess(BackendOptions options) {
    test::ChildOptions child{.argv = {program().string(), "--data-dir", options.data_dir.string()},
                             .env = {{"TRELVIK_SCRYPT_LOG_N", "10"},
                                     {"TRELVIK_SESSION_WATCH", ""},
                                     // Every write of every test checks that the store's kept record texts match.
                                     {"TRELVIK_CHECK_RECORD_TEXTS", "1"}},
                             .in = test::Stream::pipe,
                             .out = test::Stream::pipe,
                             .err_file = options.stderr_file,
                             .file_size_limit = options.file_size_limit};
    for (auto& [k, v] : options.env) {
        // Drops the default of the same name first, so each name is set once: a caller's
        // TRELVIK_SCRYPT_LOG_N of 12 replaces the 10 instead of standing beside it.
        std::erase_if(child.env, [&](const auto& set) { return set.first == k; });
        child.env.emplace_back(k, v);
    }
    process_ = test::Child(child);
    if (!process_.started()) throw std::runtime_error(process_.error());
    reader_ = std::make_unique<test::JsonLineReader>(process_.take_out());
}

BackendProcess::~BackendProcess() {
    // Killed before the reader goes, so that the child's end of the output pipe is closed by then.
    process_.kill();
    reader_.reset();
}

void BackendProcess::send_raw(const std::string& line) { test::write_all(process_.in(), line + "\n"); }

std::uint64_t BackendProcess::send(const std::string& method, const json& args) {
    std::uint64_t id = ++next_id_;
    // dump() without an indent escapes line breaks inside strings, so a request stays on the one
    // line that send_raw ends.
    send_raw(json{{"args", args}, {"id", id}, {"method", method}}.dump());
    return id;
}

json BackendProcess::reply(std::uint64_t id, std::chrono::milliseconds timeout) {
    json found = reader_->wait_for(
        [&](const json& line) { return line.is_object() && line.contains("id") && line["id"] == id; }, timeout);
    // The failure is recorded without ending the test; the caller gets the null value back.
    if (found.is_null()) ADD_FAILURE() << "no reply to request " << id;
    return found;
}

json BackendProcess::call(const std::string& method, const json& args) { return reply(send(method, args)); }

json BackendProcess::result(const std::string& method, const json& args) {
    json r = call(method, args);
    // A reply without "ok" counts as failed here, and as succeeded in error(), so a malformed
    // reply fails the test either way.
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
    // Closing the input is what asks the backend to end, so it has to come before the wait. After
    // two minutes the test fails and the child is killed.
    process_.close_in();
    std::optional<int> status = process_.wait_until(test::deadline_in(std::chrono::minutes(2)));
    if (!status) {
        ADD_FAILURE() << "the backend did not end at the end of its input";
        status = process_.kill();
    }
    // Waits for the rest of the output, so lines() is complete once this returns.
    reader_->join();
    return test::exit_code(*status);
}

void BackendProcess::kill_hard() {
    process_.kill();
    reader_->join();
}

json create_store(BackendProcess& backend, const std::string& passphrase) {
    return backend.result("unlock", {{"create", true}, {"password", passphrase}});
}

json stamped(BackendProcess& backend, json args) {
    // The revision is the one at this moment; arguments stamped before another write keep the
    // older base.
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
    // Ended before returning, so the caller finds the directory without a running backend. An
    // ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(backend.finish(), 0);
}

}  // namespace trelvik::testing
