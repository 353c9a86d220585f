/*
 * Builds the VNC settings form of one server out of the application state. The form's values come
 * from the server's stored profile or from a set of defaults, and its two selection lists are
 * filtered out of the state's servers and credentials. Both lists start with a fixed entry, then
 * take the filtered options, and last a stored choice that the filter no longer yields, so that
 * the value the form starts with can still be found in its list.
 */
#include "model/vnc_profile.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

SelectOption option_of(const trelvik::Json& record) {
    return {std::string(json_str_or_empty(record, "id")), std::string(json_str_or_empty(record, "name"))};
}

// Has to run once the list is complete, because it searches the options for the stored value. With
// the options "a" and "b" and a stored "c", the list gains a third entry "c" under the given
// label; a stored "b" changes nothing.
void keep_vanished(std::vector<SelectOption>& options, const trelvik::Json& values, const char* key,
                   const char* label) {
    const std::string_view chosen = json_str_or_empty(values, key);
    if (chosen.empty()) return;
    if (std::any_of(options.begin(), options.end(), [&](const SelectOption& o) { return o.value == chosen; })) return;
    options.push_back({std::string(chosen), label});
}

}  // namespace

bool is_gateway_server(const trelvik::Json& server) {
    return !json_flag(server, "archived") && json_member_or_null(server, "protocol") == "SSH";
}

bool belongs_to_server(const trelvik::Json& credential, const trelvik::Json& server) {
    return json_equal(json_member_or_null(credential, "serverId"), json_member_or_null(server, "id"));
}

bool is_server_password(const trelvik::Json& credential, const trelvik::Json& server) {
    return belongs_to_server(credential, server) && json_member_or_null(credential, "kind") == "password";
}

// Anything but an array, such as the null of an absent member, gives an empty list instead of a
// failure. The order of the servers is kept.
std::vector<SelectOption> gateway_options(const trelvik::Json& servers) {
    std::vector<SelectOption> options;
    if (!servers.is_array()) return options;
    for (const trelvik::Json& server : servers)
        if (is_gateway_server(server)) options.push_back(option_of(server));
    return options;
}

std::vector<SelectOption> vnc_password_options(const trelvik::Json& credentials, const trelvik::Json& server) {
    std::vector<SelectOption> options;
    if (!credentials.is_array()) return options;
    for (const trelvik::Json& credential : credentials)
        if (is_server_password(credential, server)) options.push_back(option_of(credential));
    return options;
}

Form vnc_profile_form(const trelvik::Json& server, const trelvik::Json& state) {
    const trelvik::Json& stored = json_member_or_null(server, "vnc");
    // A stored object is taken whole. The defaults are not merged into it, so a profile without a
    // port does not receive 5900 here.
    const trelvik::Json values =
        stored.is_object()
            ? stored
            : trelvik::Json{
                  {"transport", "ssh"}, {"host", "127.0.0.1"}, {"port", 5900}, {"gatewayId", ""}, {"credentialId", ""}};

    std::vector<SelectOption> gateways{{"", "Dieser Server"}};
    for (SelectOption& option : gateway_options(json_member_or_null(state, "servers")))
        gateways.push_back(std::move(option));
    keep_vanished(gateways, values, "gatewayId", "Gateway fehlt – erneut auswählen");

    std::vector<SelectOption> passwords{{"", "Bei Verbindung eingeben / ohne Passwort"}};
    for (SelectOption& option : vnc_password_options(json_member_or_null(state, "credentials"), server))
        passwords.push_back(std::move(option));
    keep_vanished(passwords, values, "credentialId", "Passworteintrag fehlt – erneut auswählen");

    // The five field names are the keys of the defaults above, and two of them are also the keys
    // given to keep_vanished; renaming one means changing all these places. Both option lists are
    // moved into the form and must not be read afterwards.
    return Form::with_values("VNC-Verbindung einrichten", "save-vnc-profile", "profile", values)
        .field_from_values("transport", "Verbindungsweg", FieldKind::Select,
                           {{"ssh", "SSH-Tunnel"}, {"direct", "Direkte Verbindung"}})
        .field_from_values("host", "VNC-Zieladresse", FieldKind::Text)
        .hint(
            "Im SSH-Tunnel die Adresse aus Sicht des Gateways verwenden. Für dessen eigenen Desktop gilt 127.0.0.1. "
            "Bei direkter Verbindung die erreichbare Zieladresse eintragen.")
        .field_from_values("port", "VNC-Port", FieldKind::Integer)
        .field_from_values("gatewayId", "Tunnel-Gateway", FieldKind::Select, std::move(gateways))
        .field_from_values("credentialId", "VNC-Passwort", FieldKind::Select, std::move(passwords))
        .heading("Anmeldung")
        .hint("Klassisches VNC verwendet höchstens acht Latin-1-Zeichen.")
        .with_params({{"id", json_member_or_null(server, "id")}});
}

}  // namespace trelvik
