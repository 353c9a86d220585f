#pragma once
// From the store to a remote connection: the login of a server (account, assigned key,
// pinned host key), the VNC target of a server's profile with its password, the host
// pins, and the VNC input events of a poll. Each refuses with the German text that
// tells the user what to set up; nothing here touches the network.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/remote/ssh_connection.hpp"
#include "backend/remote/vnc_session.hpp"

namespace trelvik::backend::remote_targets {

struct Address {
    std::string host;
    int port = 22;
    Json host_value;  // the record's own values, for pins
    Json port_value;
};

// The SSH address of a server record; `role` names it in errors ("diesen Server").
Address ssh_address(const Json& server, std::string_view role);

// The pin of host and port (JSON equality with the server's values), if any.
const Json* find_pin(const Json& doc, const Json& host, const Json& port);
// Sets the pin of host and port to the fingerprint, replacing any pin of the same pair.
void set_pin(Json& doc, const Json& host, const Json& port, std::string_view fingerprint);

// Everything for a login to the server; refuses before any connection when the server
// has no user, no usable key, or no confirmed host key.
remote::SshLogin ssh_login(const Json& doc, const Json& server, std::string_view role);

// The VNC target of the server's profile; `typed` is the password typed at connect.
remote::VncTarget vnc_target(const Json& doc, const Json& server, std::string_view typed);

// The events of a "vnc-io" poll, all or none.
std::vector<remote::VncEvent> vnc_events(const Json& events);

// The server's id as the text the session replies carry.
std::string id_text(const Json& id);

}  // namespace trelvik::backend::remote_targets
