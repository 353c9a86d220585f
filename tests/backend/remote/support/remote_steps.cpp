/*
 * Wraps the backend's request names in steps that the remote tests can chain: create a server with
 * a key, pin its host key, open a shell, then poll it. The server id from the first step feeds the
 * next two, and the session id from open_ssh feeds the polling functions. Shell input and output
 * travel as Base64 inside JSON. Most failures are recorded without stopping the test, so callers
 * may go on with an empty value.
 */
#include "tests/backend/remote/support/remote_steps.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "lib/base64/base64.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {

std::string base64_of(const std::string& bytes) {
    // Views the string's bytes by length, so zero bytes inside shell input are kept.
    return base64::encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string from_base64(const std::string& text) {
    auto bytes = base64::decode(text);
    EXPECT_TRUE(bytes.has_value()) << "not Base64";
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

json server_record(BackendProcess& backend, const std::string& id) {
    json state = backend.result("snapshot");
    for (const auto& s : state["servers"])
        if (s["id"] == id) return s;
    ADD_FAILURE() << "no server " << id;
    // An unknown id yields a null record besides the test failure.
    return json();
}

std::string add_ssh_server(BackendProcess& backend, SshServer& sshd, const std::string& name, bool authorize) {
    json id = backend.result("save-server", stamped(backend, {{"server",
                                                               {{"name", name},
                                                                {"host", "127.0.0.1"},
                                                                {"port", sshd.port()},
                                                                {"user", current_user()},
                                                                {"protocol", "SSH"}}}}));
    backend.result(
        "generate-key",
        stamped(backend, {{"serverId", id}, {"name", name + "-key"}, {"expectedKeyId", ""}, {"confirmed", true}}));
    // Read only after the key was generated, since the record's keyId is what picks the public key
    // below.
    json server = server_record(backend, id);
    if (authorize) {
        json state = backend.result("snapshot");
        for (const auto& k : state["keys"])
            if (k["id"] == server["keyId"]) sshd.authorize(k["publicKey"].get<std::string>());
    }
    return id.get<std::string>();
}

json pin_host_key(BackendProcess& backend, const std::string& server_id) {
    json scan = backend.result("host-scan", {{"id", server_id}});
    // Confirms whatever key the scan met; a test that cares which one it was must compare the
    // returned scan itself.
    backend.result("host-confirm",
                   {{"confirmed", true}, {"fingerprint", scan["fingerprint"]}, {"scanId", scan["scanId"]}});
    return scan;
}

std::string open_ssh(BackendProcess& backend, const std::string& server_id) {
    json opened = backend.result("ssh-open", {{"id", server_id}});
    EXPECT_EQ(opened.value("serverId", ""), server_id);
    return opened.value("sessionId", "");
}

std::string read_shell_until(BackendProcess& backend, const std::string& session_id, const std::string& input,
                             const std::string& needle, std::chrono::milliseconds timeout) {
    std::string output;
    std::string sending = input;
    // Until the needle shows, the session ends or the time is up.
    test::wait_until(test::deadline_in(timeout), [&] {
        json r = backend.result("ssh-io", {{"inputBase64", base64_of(sending)}, {"sessionId", session_id}});
        // Cleared so that later polls only read and the input is not typed again.
        sending.clear();
        // Collected over all polls, so a needle split between two replies, "do" and then "ne", is
        // still found.
        output += from_base64(r.value("outputBase64", ""));
        return r["connected"] != true || output.find(needle) != std::string::npos;
    });
    // The wait also ends when the session does, so its result would not prove a match; the text is
    // searched again instead.
    if (output.find(needle) != std::string::npos) return output;
    ADD_FAILURE() << "shell output never held \"" << needle << "\"; got: " << output;
    return output;
}

bool wait_disconnected(BackendProcess& backend, const std::string& session_id, std::chrono::milliseconds timeout) {
    return test::wait_until(test::deadline_in(timeout), [&] {
        // Only an explicit false ends the wait; a missing field compares as null and polling goes
        // on. Output in these replies is dropped, so read what matters beforehand.
        return backend.result("ssh-io", {{"inputBase64", ""}, {"sessionId", session_id}})["connected"] == false;
    });
}

}  // namespace trelvik::testing
