/*
 * Gives each test a separate backend process over a fresh temporary folder and fills its store
 * through requests to that process. SetUp makes the folders and the clock file before the process
 * starts, because its environment points at them, and creates the store before anything is saved
 * in it. The id returned for the server ties the credential, the note and later server grants to
 * it. The status and server helpers ask the backend anew on each call, so they show its present
 * state and not a remembered one.
 */
#pragma once
// A real backend with an unlocked store holding one server, a credential and a key,
// a private runtime folder for the broker's socket and a fake wall clock the broker
// reads from a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/backend/support/backend_client.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {

// Planted in the store's secrets; no tool output may ever hold it.
inline constexpr const char* kSecretMarker = "Geheim-9f3c1e-Marker";

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, not an error.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BrokerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_ = dir_.path() / "run";
        std::filesystem::create_directory(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::filesystem::create_directory(dir_.path() / "data");
        set_clock(1'800'000'000);
        backend_ = std::make_unique<BackendProcess>(BackendOptions{
            dir_.path() / "data",
            {{"XDG_RUNTIME_DIR", runtime_.string()}, {"TRELVIK_BROKER_CLOCK_FILE", (dir_.path() / "clock").string()}},
            RLIM_INFINITY,
            stderr_path()});
        create_store(*backend_);
        server_id_ = backend_->result("save-server", stamped(*backend_, {{"server",
                                                                          {{"name", "web01"},
                                                                           {"host", "10.0.0.1"},
                                                                           {"port", 22},
                                                                           {"protocol", "SSH"},
                                                                           {"user", "root"},
                                                                           {"environment", "Produktion"}}}}));
        backend_->result("save-credential", stamped(*backend_, {{"credential",
                                                                 {{"name", "root-Zugang"},
                                                                  {"kind", "password"},
                                                                  {"serverId", server_id_},
                                                                  {"secret", kSecretMarker}}}}));
        backend_->result("generate-key", stamped(*backend_, {{"serverId", ""}, {"name", "deploy"}}));
        backend_->result("save-note", stamped(*backend_, {{"serverId", server_id_},
                                                          {"note", {{"title", "Zugang"}, {"text", "über VPN"}}}}));
    }

    std::filesystem::path stderr_path() const { return dir_.path() / "backend.stderr"; }

    // The temporary stream is closed at the end of its statement, so clock.tmp is complete before
    // the rename puts it in place. A reader finds the old time or the new one, never a
    // half-written number.
    void set_clock(std::int64_t t) {
        now_ = t;
        std::ofstream(dir_.path() / "clock.tmp") << t << "\n";
        std::filesystem::rename(dir_.path() / "clock.tmp", dir_.path() / "clock");
    }

    // A "grant" result; empty scopes: "grant-catalog".
    json grant(const json& scopes, int minutes = 15, const std::string& label = "Codex") {
        // No serverId is sent here: a catalog grant is not bound to the fixture's server.
        if (scopes.empty()) return backend_->result("grant-catalog", {{"label", label}, {"minutes", minutes}});
        return backend_->result("grant",
                                {{"serverId", server_id_}, {"label", label}, {"minutes", minutes}, {"scopes", scopes}});
    }

    json broker_status() { return backend_->result("status")["broker"]; }

    // Waits until the backend lists a proposal for the user's answer.
    json wait_pending() {
        json pending;
        // The condition stores the list it tested, so the proposal returned comes from the very
        // reply that ended the wait.
        if (test::wait_until(test::deadline_in(std::chrono::seconds(60)),
                             [&] { return !(pending = broker_status()["pending"]).empty(); }))
            return pending[0];
        // This does not stop the test: the caller goes on with a null value.
        ADD_FAILURE() << "no proposal arrived";
        return json();
    }

    // Returns a copy out of a new snapshot; changing it has no effect until it is sent back with
    // save-server. Null if the server is not in the list.
    json server() {
        json state = backend_->result("snapshot");
        for (const auto& s : state["servers"])
            if (s["id"] == server_id_) return s;
        return json();
    }

    // Declared first, so it is destroyed last, after the backend process that works in it.
    TempDir dir_;
    std::filesystem::path runtime_;
    std::unique_ptr<BackendProcess> backend_;
    json server_id_;
    std::int64_t now_ = 0;
};

}  // namespace trelvik::testing
