#pragma once
// Reading an OpenSSH client configuration (the text of ~/.ssh/config) for the server
// import: its Host blocks with HostName, Port, User and IdentityFile. Pure: no file is
// opened, so Include is refused with a warning; Host patterns with wildcards describe no
// single server and are skipped with a warning, as are Match blocks.
#include <string>
#include <string_view>
#include <vector>

namespace trelvik::backend {

struct SshConfigHost {
    std::string name;  // the Host alias
    std::string host;  // HostName, else the alias
    int port = 22;
    std::string user;           // "" when not set
    std::string identity_file;  // the first IdentityFile, as written
};

struct SshConfig {
    std::vector<SshConfigHost> hosts;   // in order of first appearance
    std::vector<std::string> warnings;  // German, one line each
};

// As ssh reads it: for each parameter the first value obtained counts, also across
// several Host blocks that name the same alias.
SshConfig parse_ssh_config(std::string_view text);

}  // namespace trelvik::backend
