// The VNC profile of a server: its form and the gateways and passwords it
// offers.
#pragma once

#include <nlohmann/json.hpp>

#include "model/forms.hpp"

namespace trelvik {

// An SSH server that is not archived.
bool is_gateway_server(const nlohmann::json& server);
bool belongs_to_server(const nlohmann::json& credential, const nlohmann::json& server);
bool is_server_password(const nlohmann::json& credential, const nlohmann::json& server);

std::vector<SelectOption> gateway_options(const nlohmann::json& servers);
std::vector<SelectOption> vnc_password_options(const nlohmann::json& credentials, const nlohmann::json& server);

// "VNC-Verbindung einrichten" for the server, from its profile or the default
// one; a chosen gateway or password entry that vanished stays selectable.
Form vnc_profile_form(const nlohmann::json& server, const nlohmann::json& state);

}  // namespace trelvik
