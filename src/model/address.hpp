// Facts about a server record that several pages show: its address text, whether
// its host key is pinned and how far it is from an SSH connection.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// "user@host:port"; a bare IPv6 host is bracketed; parts that are missing or
// mistyped are left out (a port only when it is a non-negative integer).
std::string server_address_text(const trelvik::Json& server);

// True when some pin's "host" and "port" equal the server's (JSON equality, a
// missing member counting as null).
bool host_key_pinned(const std::vector<trelvik::Json>& pins, const trelvik::Json& server);

// How far the server is from an SSH connection.
enum SshReadiness : std::uint8_t {
    SshNoUser = 0,           // no SSH user
    SshNoUsableKey = 1,      // no usable private key
    SshHostUnconfirmed = 2,  // host key not confirmed
    SshReady = 3,            // ready to connect
};

// `state` is the WorkspaceState object.
std::uint8_t ssh_readiness(const trelvik::Json& state, const trelvik::Json& server);

// "name — host:port" per record, the port written as JSON text ("null" when missing).
std::vector<std::string> import_server_lines(std::span<const trelvik::Json> servers);

}  // namespace trelvik
