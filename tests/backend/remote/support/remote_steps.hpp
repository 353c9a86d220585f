#pragma once
// The steps the remote tests share: a server with its own key in a fresh store, the
// host key check, and reading a shell through "ssh-io" polls.
#include <chrono>
#include <string>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {

// A server at 127.0.0.1:port with a newly generated key of its own; returns its id.
// `authorize`: the server accepts that key.
std::string add_ssh_server(BackendProcess& backend, SshServer& sshd, const std::string& name, bool authorize = true);
json server_record(BackendProcess& backend, const std::string& id);
// "host-scan" and "host-confirm" of what the scan found.
json pin_host_key(BackendProcess& backend, const std::string& server_id);
std::string open_ssh(BackendProcess& backend, const std::string& server_id);

// Sends `input` in the first poll, then polls until the output holds `needle`; returns
// all output read (fails the test after the timeout).
std::string read_shell_until(BackendProcess& backend, const std::string& session_id, const std::string& input,
                             const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Polls until the session reports connected false.
bool wait_disconnected(BackendProcess& backend, const std::string& session_id, std::chrono::milliseconds timeout);

std::string base64_of(const std::string& bytes);
std::string from_base64(const std::string& text);

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace trelvik::testing
