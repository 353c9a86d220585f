/*
 * Turns server records held as JSON into an address text, import lines and an SSH readiness value.
 * The functions only read their arguments and fetch fields through the JSON helpers, so a missing
 * field counts as empty or null instead of raising an error. ssh_readiness leaves its last test to
 * host_key_pinned.
 */
#include "model/address.hpp"

#include <optional>

#include "model/json_helpers.hpp"
#include "model/unicode_text.hpp"

namespace trelvik {

namespace {

// A non-negative integer port, or nothing (texts, negatives and fractions are not ports).
std::optional<std::uint64_t> port_of(const trelvik::Json& server) {
    const auto* port = json_member(server, "port");
    if (!port) return std::nullopt;
    // Unsigned values come first because is_number_integer is true for them too, and one above the
    // signed range would come out negative below. A 22 stored as signed still counts.
    if (port->is_number_unsigned()) return port->get<std::uint64_t>();
    if (port->is_number_integer() && port->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(port->get<std::int64_t>());
    }
    return std::nullopt;
}

bool contains(const trelvik::Json& list, const trelvik::Json& value) {
    for (const auto& element : list) {
        if (json_equal(element, value)) return true;
    }
    return false;
}

}  // namespace

std::string server_address_text(const trelvik::Json& server) {
    std::string out;
    const auto user = json_str_or_empty(server, "user");
    if (!user.empty()) {
        out.append(user);
        out.push_back('@');
    }
    const auto host = json_str_or_empty(server, "host");
    if (!host.empty()) {
        // Brackets keep the host's colons apart from the port's: user u, host h:1 and port 22 give
        // u@[h:1]:22. A host that already starts with a bracket is left alone.
        if (host.find(':') != std::string_view::npos && host.front() != '[') {
            out.push_back('[');
            out.append(host);
            out.push_back(']');
        } else {
            out.append(host);
        }
    }
    if (const auto port = port_of(server)) {
        out.push_back(':');
        out.append(std::to_string(*port));
    }
    return out;
}

bool host_key_pinned(const std::vector<trelvik::Json>& pins, const trelvik::Json& server) {
    const auto& host = json_member_or_null(server, "host");
    const auto& port = json_member_or_null(server, "port");
    for (const auto& pin : pins) {
        // Both must match in the same pin: a host pinned at port 22 is not pinned at 2222.
        if (json_equal(json_member_or_null(pin, "host"), host) && json_equal(json_member_or_null(pin, "port"), port)) {
            return true;
        }
    }
    return false;
}

std::uint8_t ssh_readiness(const trelvik::Json& state, const trelvik::Json& server) {
    // The first test that fails decides the result, so a server with neither user nor key reports
    // SshNoUser.
    if (trim_unicode_whitespace(json_str_or_empty(server, "user")).empty()) return SshNoUser;

    const auto& key = json_member_or_null(server, "keyId");
    const auto* private_ids = json_member(state, "privateKeyIds");
    if (!private_ids || !private_ids->is_array() || !contains(*private_ids, key)) return SshNoUsableKey;

    const auto* keys = json_member(state, "keys");
    if (!keys || !keys->is_array()) return SshNoUsableKey;
    bool usable = false;
    for (const auto& entry : *keys) {
        if (!json_equal(json_member_or_null(entry, "id"), key)) continue;
        // An archived entry does not end the search; a later entry with the same id that is not
        // archived still makes the key usable.
        if (json_flag(entry, "archived")) continue;
        usable = true;
        break;
    }
    if (!usable) return SshNoUsableKey;

    const auto* pins = json_member(state, "hostPins");
    if (!pins || !pins->is_array()) return SshHostUnconfirmed;
    return host_key_pinned(pins->get_ref<const trelvik::Json::array_t&>(), server) ? SshReady : SshHostUnconfirmed;
}

std::vector<std::string> import_server_lines(std::span<const trelvik::Json> servers) {
    std::vector<std::string> lines;
    lines.reserve(servers.size());
    for (const auto& server : servers) {
        std::string line(json_str_or_empty(server, "name"));
        line += " \u2014 ";
        line += json_str_or_empty(server, "host");
        line += ':';
        line += json_member_or_null(server, "port").dump();
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace trelvik
