/*
 * Builds the single string a server record is searched by, and finds several members of a record
 * in one pass. server_members has sorted_members fill an array of pointers indexed by
 * ServerMember, and server_search_text reads those slots and appends to one growing string: plain
 * fields, address forms with the port, services, notes, repositories. Folding comes last and
 * covers the whole string, so the pieces are appended with their stored case. The pointers lead
 * into the record, which must outlive them and stay unchanged while they are used.
 */
#include "model/server_search.hpp"

#include <algorithm>
#include <array>

#include "model/json_helpers.hpp"
#include "model/search.hpp"

namespace trelvik {

namespace {

// The caller shares `first` across a run of calls. A missing or non-string member leaves it alone
// and adds no blank, but an empty string counts as written, so "a", "", "b" gives two blanks
// between a and b.
void append_string(std::string& out, const trelvik::Json* member, bool& first) {
    if (!member || !member->is_string()) return;
    if (!first) out.push_back(' ');
    out += member->get_ref<const std::string&>();
    first = false;
}

// Returns a reference into the record or to one static empty string, so callers can hold it
// without a copy or a null test.
const std::string& text_or_empty(const trelvik::Json* member) {
    static const std::string empty;
    return member && member->is_string() ? member->get_ref<const std::string&>() : empty;
}

// One blank per element that is not archived, then its fields joined by blanks,
// then one blank and the name of each attachment.
template <std::size_t N>
void append_documents(std::string& out, const trelvik::Json* list, const std::array<std::string_view, N>& fields,
                      const std::array<std::size_t, N>& shown_order) {
    if (!list || !list->is_array()) return;
    std::array<const trelvik::Json*, N> found{};
    for (const trelvik::Json& element : *list) {
        if (json_flag(element, "archived")) continue;
        // This blank parts the element from the text before it, which is why `first` starts as
        // true below: a note titled "A" with text "B" adds " A B".
        out.push_back(' ');
        sorted_members(element, fields, found);
        bool first = true;
        for (const std::size_t slot : shown_order) append_string(out, found[slot], first);
        const trelvik::Json* attachments = json_member(element, "attachments");
        // Skips only the attachments; the element's own fields are already in the text.
        if (!attachments || !attachments->is_array()) continue;
        for (const trelvik::Json& attachment : *attachments) {
            out.push_back(' ');
            out += text_or_empty(json_member(attachment, "name"));
        }
    }
}

}  // namespace

// Both sequences ascend, so the iterator never moves back. A name out of order would be missed:
// asking for "title" before "text" walks past "text" and leaves its slot null.
void sorted_members(const trelvik::Json& record, std::span<const std::string_view> names,
                    std::span<const trelvik::Json*> out) {
    // Callers reuse `out` from record to record, and the walk can stop early, so old pointers must
    // go first.
    std::fill(out.begin(), out.end(), nullptr);
    if (!record.is_object()) return;
    const auto& members = record.get_ref<const trelvik::Json::object_t&>();
    auto it = members.begin();
    for (std::size_t i = 0; i < names.size() && it != members.end(); ++i) {
        while (it != members.end() && std::string_view(it->first) < names[i]) ++it;
        if (it != members.end() && it->first == names[i]) out[i] = &it->second;
    }
}

ServerMembers server_members(const trelvik::Json& server) {
    // Each name stands at the index of its ServerMember value, for example "host" at 3 for
    // MemberHost. A new member has to go into both lists at the same place, in byte order.
    static constexpr std::array<std::string_view, kServerMemberCount> kNames = {
        "archived", "environment", "favorite", "host",     "id",      "name",         "network", "notes",    "os",
        "owner",    "port",        "project",  "protocol", "purpose", "repositories", "role",    "services", "user"};
    ServerMembers members{};
    sorted_members(server, kNames, members);
    return members;
}

std::string server_search_text(const trelvik::Json& server) {
    return server_search_text(server, server_members(server));
}

// `m` must come from this same record, as `server` itself is only tested for being an object.
std::string server_search_text(const trelvik::Json& server, const ServerMembers& m) {
    if (!server.is_object()) return {};
    enum : std::size_t {
        Environment = MemberEnvironment,
        Host = MemberHost,
        Name = MemberName,
        Network = MemberNetwork,
        Notes = MemberNotes,
        Os = MemberOs,
        Owner = MemberOwner,
        Port = MemberPort,
        Project = MemberProject,
        Protocol = MemberProtocol,
        Purpose = MemberPurpose,
        Repositories = MemberRepositories,
        Role = MemberRole,
        Services = MemberServices,
        User = MemberUser
    };

    std::string text;
    text.reserve(256);
    bool first = true;
    for (const std::size_t slot : {Name, Host, User, Protocol, Project, Environment, Os, Role, Purpose, Owner, Network})
        append_string(text, m[slot], first);

    const trelvik::Json* port = m[Port];
    // A JSON number built from a signed integer is stored as signed even when it is positive,
    // hence the second test. A port that is text, negative or fractional adds no address forms.
    const bool usable_port =
        port && (port->is_number_unsigned() || (port->is_number_integer() && port->get<std::int64_t>() >= 0));
    if (usable_port) {
        const std::string number = port->is_number_unsigned() ? std::to_string(port->get<std::uint64_t>())
                                                              : std::to_string(port->get<std::int64_t>());
        const std::string& host = text_or_empty(m[Host]);
        const std::string& user = text_or_empty(m[User]);
        const bool bracket = host.find(':') != std::string::npos;
        // Host "db", port 22 and user "ann" add " 22 db:22 ann@db:22 ann@db:22". With a colon in
        // the host, as in "fe80::1", the last form becomes "ann@[fe80::1]:22", so both ways of
        // writing it are found.
        for (const std::string_view part : {std::string_view(" "),  std::string_view(number),
                                            std::string_view(" "),  std::string_view(host),
                                            std::string_view(":"),  std::string_view(number),
                                            std::string_view(" "),  std::string_view(user),
                                            std::string_view("@"),  std::string_view(host),
                                            std::string_view(":"),  std::string_view(number),
                                            std::string_view(" "),  std::string_view(user),
                                            std::string_view("@"),  std::string_view(bracket ? "[" : ""),
                                            std::string_view(host), std::string_view(bracket ? "]" : ""),
                                            std::string_view(":"),  std::string_view(number)})
            text += part;
    }

    if (const trelvik::Json* services = m[Services]; services && services->is_array()) {
        for (const trelvik::Json& service : *services) {
            if (!service.is_string()) continue;
            text.push_back(' ');
            text += service.get_ref<const std::string&>();
        }
    }
    // Fields in byte order for the lookup, with the order they are written in.
    static constexpr std::array<std::string_view, 2> kNoteFields = {"text", "title"};
    // The last argument holds slots of the field array: 1 then 0 writes the title before the text.
    append_documents(text, m[Notes], kNoteFields, {1, 0});
    static constexpr std::array<std::string_view, 6> kRepositoryFields = {"account", "branch", "name",
                                                                          "notes",   "path",   "remote"};
    // The slots write name, remote, path, branch, account, notes.
    append_documents(text, m[Repositories], kRepositoryFields, {2, 5, 4, 1, 0, 3});
    // Plain ASCII folds by lowering its letters, which needs no second text.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return text;
    }
    // One byte outside ASCII sends the whole text here. The short path above must keep giving the
    // same result as this function for ASCII text.
    return normalize_search_text(text);
}

}  // namespace trelvik
