#pragma once
// Reading an OpenSSH client configuration (the text of ~/.ssh/config) for the server
// import: its Host blocks with HostName, Port, User and IdentityFile. Pure: no file is
// opened, so Include is refused with a warning; Host patterns with wildcards describe no
// single server and are skipped with a warning, as are Match blocks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/imports/warning_list.hpp"

namespace trelvik::backend {

struct SshConfigHost {
    std::string name;  // the Host alias
    std::string host;  // HostName, else the alias
    int port = 22;
    std::string user;           // "" when not set
    std::string identity_file;  // the first IdentityFile, as written
};

struct SshConfig {
    std::vector<SshConfigHost> hosts;  // in order of first appearance
    WarningList warnings;
    // German; set when the text asks for more than the output limit. Then hosts and
    // warnings are empty.
    std::string error;
};

// The most text one configuration may produce (names, addresses, users and key files of
// every host): each alias of a block gets its own copy of the block's values and %h in
// HostName repeats the alias, so a short text could ask for gigabytes.
inline constexpr std::size_t kMaxSshConfigOutputBytes = 4 * 1024 * 1024;

// As ssh reads it: for each parameter the first value obtained counts, also across
// several Host blocks that name the same alias.
SshConfig parse_ssh_config(std::string_view text, std::size_t max_output = kMaxSshConfigOutputBytes);

}  // namespace trelvik::backend
