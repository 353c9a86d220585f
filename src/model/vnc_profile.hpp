// The VNC profile of a server: its form and the gateways and passwords it
// offers.
#pragma once

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// An SSH server that is not archived.
bool is_gateway_server(const trelvik::Json& server);
bool belongs_to_server(const trelvik::Json& credential, const trelvik::Json& server);
bool is_server_password(const trelvik::Json& credential, const trelvik::Json& server);

std::vector<SelectOption> gateway_options(const trelvik::Json& servers);
std::vector<SelectOption> vnc_password_options(const trelvik::Json& credentials, const trelvik::Json& server);

// "VNC-Verbindung einrichten" for the server, from its profile or the default
// one; a chosen gateway or password entry that vanished stays selectable.
Form vnc_profile_form(const trelvik::Json& server, const trelvik::Json& state);

}  // namespace trelvik
