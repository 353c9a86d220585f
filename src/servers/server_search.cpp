/*
 * Builds one search string per server by appending plain fields, address spellings, services and
 * non-archived documents in turn, set apart by blanks. The helpers append raw values to a shared
 * output string, and normalize_search_text folds the whole once at the end. Members of the wrong
 * type are skipped, so a half-filled record still yields text.
 */
#include "servers/server_search.hpp"

#include <string_view>

#include "core/json_helpers.hpp"
#include "core/search.hpp"

namespace trelvik {

namespace {

// Appends the string members among `names`, one blank between them; absent or
// mistyped members leave no trace, an empty string keeps its place.
void append_fields(std::string& out, const nlohmann::json& record, std::initializer_list<std::string_view> names,
                   bool first) {
    // With name "web", no host and user "root" this gives "web root". Passing first as true means
    // the caller has already placed any separator.
    for (const std::string_view name : names) {
        const nlohmann::json* member = json_member(record, name);
        if (!member || !member->is_string()) continue;
        if (!first) out.push_back(' ');
        out += member->get_ref<const std::string&>();
        first = false;
    }
}

bool is_true(const nlohmann::json& record, std::string_view name) {
    const nlohmann::json* member = json_member(record, name);
    return member && member->is_boolean() && member->get<bool>();
}

void append_documents(std::string& out, const nlohmann::json& server, std::string_view member_name,
                      std::initializer_list<std::string_view> fields) {
    const nlohmann::json* list = json_member(server, member_name);
    if (!list || !list->is_array()) return;
    for (const nlohmann::json& element : *list) {
        // Skipping the element here drops its attachments' names as well; an "archived" that is
        // not a boolean true does not hide it.
        if (is_true(element, "archived")) continue;
        out.push_back(' ');
        append_fields(out, element, fields, true);
        const nlohmann::json* attachments = json_member(element, "attachments");
        if (!attachments || !attachments->is_array()) continue;
        for (const nlohmann::json& attachment : *attachments) {
            out.push_back(' ');
            const nlohmann::json* name = json_member(attachment, "name");
            if (name && name->is_string()) out += name->get_ref<const std::string&>();
        }
    }
}

}  // namespace

std::string server_search_text(const nlohmann::json& server) {
    if (!server.is_object()) return {};
    std::string text;
    append_fields(text, server,
                  {"name", "host", "user", "protocol", "project", "environment", "os", "role", "purpose", "owner",
                   "network"},
                  true);

    const nlohmann::json* port = json_member(server, "port");
    // A port held as a signed integer is accepted from zero up; negative, fractional or text ports
    // add no address spellings.
    const bool usable_port = port && (port->is_number_unsigned() || (port->is_number_integer() && port->get<std::int64_t>() >= 0));
    if (usable_port) {
        const std::string number = port->dump();
        const std::string host = json_string(server, "host");
        const std::string user = json_string(server, "user");
        // Brackets go round a host with a colon, so fe80::1 with user root and port 22 appends "22
        // fe80::1:22 root@fe80::1:22 root@[fe80::1]:22". For a plain host the last two spellings
        // are the same.
        const std::string address = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        text += ' ' + number + ' ' + host + ':' + number + ' ' + user + '@' + host + ':' + number + ' ' + user + '@' +
                address + ':' + number;
    }

    if (const nlohmann::json* services = json_member(server, "services"); services && services->is_array()) {
        for (const nlohmann::json& service : *services) {
            if (!service.is_string()) continue;
            text.push_back(' ');
            text += service.get_ref<const std::string&>();
        }
    }
    append_documents(text, server, "notes", {"title", "text"});
    append_documents(text, server, "repositories", {"name", "remote", "path", "branch", "account", "notes"});
    return normalize_search_text(text);
}

}  // namespace trelvik
