/*
 * Turns the tools an AI client may call into reads of the stored document or into proposals that
 * are stored later. A call first has to match an entry of the tool table whose scope the grant
 * holds; then reads copy out listed members only. Proposals check the client's input, compare it
 * with the document and build two results side by side: a change as JSON and a preview text in
 * German. Neither step writes to the document, which both get as const. Writing happens in the
 * last function, which takes such a change, compares revisions with those noted in the proposal
 * and adds ids, dates and history entries.
 */
#include "backend/broker/tools.hpp"

#include "backend/broker/one_line_text.hpp"

#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/dates.hpp"
#include "backend/records/records.hpp"
#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend::tools {

namespace {

// Counts entries of one propose_import call: 500 are accepted, 501 are refused before the first
// one is checked.
constexpr std::size_t kMaxImportServers = 500;

// The server members a client may read and propose; "id", "favorite" and "archived"
// are read only.
constexpr std::string_view kFacts[] = {"name", "host", "port",    "user",  "protocol", "project", "environment",
                                       "os",   "role", "purpose", "owner", "network",  "services"};
// "attachments" is left out on purpose: pick would copy it whole, so notes_of builds a reduced
// list for it.
constexpr std::string_view kNoteMembers[] = {"id", "title", "date", "text", "archived"};
constexpr std::string_view kReminderMembers[] = {"id", "title", "kind", "due", "owner", "repeatDays", "done"};
constexpr std::string_view kRepositoryMembers[] = {"id",     "name",    "remote", "path",
                                                   "branch", "account", "notes",  "archived"};

// Decides which members a proposal may set. "favorite", "archived" and "keyId" are not among the
// facts, so checked_facts refuses them.
bool is_fact(std::string_view key) {
    for (auto f : kFacts)
        if (f == key) return true;
    return false;
}

// Copies by allow-list: a member of the record that is not in keys does not reach the client, and
// a listed one the record lacks is left out rather than sent as null. A new stored member
// therefore stays hidden until someone adds it to a list.
template <std::size_t N>
Json pick(const Json& record, const std::string_view (&keys)[N]) {
    Json out = Json::object();
    for (auto k : keys)
        if (const Json* v = member(record, k)) out[JsonText(k.begin(), k.end())] = *v;
    return out;
}

// The form in which every read tool shows a server. The lists and "keyId" stay out because kFacts
// does not name them; "id" is added since clients send it back as "serverId" or as the "id" of an
// import entry.
Json facts_of(const Json& server) {
    Json out = pick(server, kFacts);
    if (const Json* id = member(server, "id")) out["id"] = *id;
    // Both flags are written even when the record lacks them, so the client gets a value either
    // way.
    out["favorite"] = is_true(server, "favorite");
    out["archived"] = is_true(server, "archived");
    return out;
}

// Runs pick_one over each entry of a nested list. A missing list or one that is no array gives an
// empty array, so the answer keeps its shape.
Json list_of(const Json& server, std::string_view list, auto pick_one) {
    Json out = Json::array();
    const Json* items = member(server, list);
    if (items != nullptr && items->is_array())
        for (const auto& item : *items) out.push_back(pick_one(item));
    return out;
}

Json notes_of(const Json& server) {
    return list_of(server, "notes", [](const Json& note) {
        Json out = pick(note, kNoteMembers);
        Json names = Json::array();
        const Json* attachments = member(note, "attachments");
        // An attachment without a name or size is listed with "" and 0 instead of failing the
        // whole read.
        if (attachments != nullptr && attachments->is_array())
            for (const auto& a : *attachments)
                names.push_back(Json{{"name", a.value("name", "")}, {"size", a.value("size", 0)}});
        out["attachments"] = std::move(names);  // names and sizes; the contents stay in the store
        return out;
    });
}

// Finds the one server the grant is bound to. A grant without a server id ends in the same error
// as a server deleted since. The result refers into doc, so it is valid only while doc lives and
// its server list is unchanged.
const Json& granted_server(const Json& doc, const Grant& grant) {
    const Json* server = grant.server_id ? find_record(doc.at("servers"), to_text(*grant.server_id)) : nullptr;
    if (server == nullptr) throw MethodError("Der freigegebene Server existiert nicht mehr.");
    return *server;
}

// Takes the server from the client's arguments and not from the grant, so it suits only tools of
// the catalog scope, which covers the whole inventory. The result refers into doc like that of
// granted_server.
const Json& named_server(const Json& doc, const Json& arguments) {
    auto id = params::text(arguments, "serverId");
    const Json* server = find_record(doc.at("servers"), to_text(id));
    if (server == nullptr) throw MethodError("Server nicht gefunden.");
    return *server;
}

// Facts checked as the server form checks them. `whole`: a new server, whose name is
// required and whose other facts get the form's defaults.
Json checked_facts(const Json& in, bool whole) {
    Json out = Json::object();
    // Unknown members are refused, not ignored, so a client learns that a value would not be
    // stored. "id" and "notes" are passed over because propose reads them itself for an import. At
    // most 40 bytes of the refused name are quoted, which bounds the message.
    for (auto& [k, v] : in.items()) {
        if (k == "id" || k == "notes") continue;
        if (!is_fact(k))
            throw MethodError("Das Feld \"" + k.substr(0, 40) + "\" kann über die KI-Freigabe nicht gesetzt werden.");
    }
    // With whole set, every fact is produced; otherwise only those the client sent, so a fact it
    // left out stays as stored. {"host": "b"} thus gives just "host" for a change, but all
    // thirteen facts are required or filled in for a new server.
    auto present = [&](std::string_view k) { return whole || member(in, k) != nullptr; };
    if (present("name")) out["name"] = to_text(params::nonblank(in, "name", "einen Servernamen"));
    if (present("protocol"))
        out["protocol"] = member(in, "protocol")
                              ? Json(to_text(params::one_of(in, "protocol", {"SSH", "HTTPS", "RDP"})))
                              : Json("SSH");
    // The default 22 is reached only for a new server; a change without "port" does not get here.
    if (present("port"))
        out["port"] = member(in, "port") ? Json(params::integer(in, "port", 1, 65535, "Port")) : Json(22);
    for (const char* k : {"host", "user", "project", "environment", "os", "role", "purpose", "owner", "network"})
        if (present(k)) out[k] = to_text(params::text_or_empty(in, k));
    if (present("services")) {
        Json services = Json::array();
        // A null list counts as an empty one, and empty strings in it are dropped below.
        if (const Json* s = member(in, "services"); s != nullptr && !s->is_null()) {
            if (!s->is_array()) throw MethodError("\"services\" muss eine Liste von Texten sein.");
            for (const auto& item : *s) {
                if (!item.is_string()) throw MethodError("\"services\" muss eine Liste von Texten sein.");
                if (!item.get_ref<const JsonText&>().empty()) services.push_back(item);
            }
        }
        out["services"] = std::move(services);
    }
    return out;
}

// The title is required, the text may be empty. Only these two members are taken over, so whatever
// else the client puts into a note is dropped here.
Json checked_note(const Json& in) {
    if (!in.is_object()) throw MethodError("Eine Notiz braucht \"title\" und \"text\".");
    return Json{{"title", to_text(params::nonblank(in, "title", "einen Notiztitel"))},
                {"text", to_text(params::text_or_empty(in, "text"))}};
}

// Title and kind are required. Without "repeatDays" the value is 0; otherwise it must lie between
// 0 and 3650.
Json checked_reminder(const Json& in) {
    Json out = {
        {"title", to_text(params::nonblank(in, "title", "einen Titel"))},
        {"kind", to_text(params::one_of(in, "kind", {"maintenance", "access", "rotation"}))},
        {"owner", to_text(params::text_or_empty(in, "owner"))},
        {"repeatDays", member(in, "repeatDays") ? params::integer(in, "repeatDays", 0, 3650, "repeatDays") : 0}};
    // An empty date leaves "due" out altogether; describe_additions relies on that and shows a due
    // date only when the member exists.
    auto due = params::text_or_empty(in, "due");
    if (!due.empty()) {
        if (!is_calendar_date(due)) throw MethodError("\"due\" muss ein Datum der Form JJJJ-MM-TT sein.");
        out["due"] = to_text(due);
    }
    return out;
}

// A value as the preview shows it: always on one line, whatever the client put into it.
std::string shown(const Json& v) {
    // Strings get quotation marks, so an empty one shows as „“ and the text "22" differs from the
    // number 22.
    if (v.is_string()) return "„" + one_line_text(plain(v.get_ref<const JsonText&>())) + "“";
    // Each entry goes through shown again: ["a", "b"] becomes [„a“, „b“]. Size 1 means only the
    // bracket is there yet, so the first entry gets no comma.
    if (v.is_array()) {
        std::string out = "[";
        for (const auto& item : v) out += (out.size() > 1 ? ", " : "") + shown(item);
        return out + "]";
    }
    return one_line_text(plain(dump(v)));
}

std::string server_title(const Json& server) { return shown(server.value("name", Json(""))); }

// Appends to the preview what the item adds. It reads titles, kinds and dates without checking
// their type, so the entries must have come through checked_note or checked_reminder.
void describe_additions(std::string& out, const Json& item) {
    for (const auto& note : item.value("notes", Json::array()))
        out += "  Neue Notiz " + shown(note["title"]) + ":\n    " + shown(note["text"]) + "\n";
    for (const auto& r : item.value("reminders", Json::array())) {
        out +=
            "  Neuer Termin " + shown(r["title"]) + " (" + one_line_text(plain(r["kind"].get_ref<const JsonText&>()));
        if (r.contains("due")) out += ", fällig " + one_line_text(plain(r["due"].get_ref<const JsonText&>()));
        out += ")\n";
    }
}

// One server of a change: its changed facts against the stored server (vorher → nachher),
// or all facts of a new one, and what it adds. Facts are listed in the fixed order of
// kFacts, one line each, whatever order the client sent them in.
Json change_item(const Json& doc, const Json* stored, const Json& facts, Json notes, Json reminders,
                 std::string& preview) {
    Json item = Json::object();
    if (stored != nullptr) {
        const Json& id = stored->at("id");
        Json changed = Json::object();
        std::string lines;
        // Facts equal to the stored ones are skipped. With port 22 and host "a" stored, a proposal
        // of port 22 and host "b" keeps only "host" and adds the line host: „a“ → „b“. A fact the
        // record lacks shows a dash as its old value.
        for (auto k : kFacts) {
            const Json* v = member(facts, k);
            if (v == nullptr) continue;
            const Json* before = member(*stored, k);
            if (before != nullptr && *before == *v) continue;
            changed[JsonText(k.begin(), k.end())] = *v;
            lines += "  " + std::string(k) + ": " + (before ? shown(*before) : "–") + " → " + shown(*v) + "\n";
        }
        item["id"] = id;
        // The revision is noted only along with changed fields, where apply would overwrite
        // something. New notes and reminders overwrite nothing, so they carry none and still go in
        // if the server has changed in between.
        if (!changed.empty()) {
            item["fields"] = std::move(changed);
            item["revision"] = record_revision(doc, record_key("server", id));
        }
        preview += "Server " + server_title(*stored) + " ändern:\n" + lines;
    } else {
        // A new server has no "id" in its item; changes_something and apply tell it from a stored
        // one by that.
        item["fields"] = facts;
        preview += "Neuer Server " + server_title(facts) + ":\n";
        for (auto k : kFacts)
            if (const Json* v = member(facts, k)) preview += "  " + std::string(k) + ": " + shown(*v) + "\n";
    }
    // Empty lists are left out, since changes_something takes the mere presence of a member as a
    // change. Both lists must be in the item before describe_additions runs, as it reads them from
    // there.
    if (!notes.empty()) item["notes"] = std::move(notes);
    if (!reminders.empty()) item["reminders"] = std::move(reminders);
    describe_additions(preview, item);
    return item;
}

// An item holding nothing but an id means that the stored server already has all proposed values.
// A new server always counts.
bool changes_something(const Json& item) {
    return !item.contains("id") || item.contains("fields") || item.contains("notes") || item.contains("reminders");
}

struct ToolSpec {
    std::string_view name;
    std::string_view scope;
    std::string_view description;
    // JSON text that definitions parses each time tools are listed, so it must be valid JSON. It
    // only informs the client; the checks that bind are the checked_ functions and params.
    const char* schema;
};

// One table serves both the listing and the permission check, so a tool is listed exactly when its
// scope lets it be called. A name starting with "propose_" sends a tool to propose, any other to
// read.
const ToolSpec kTools[] = {
    {"server_facts", kScopeDiagnostics,
     "Stammdaten des freigegebenen Servers: Name, Adresse, Port, Benutzer, Protokoll, Sammlung, Umgebung, "
     "Betriebssystem, Rolle, Zweck, Verantwortliche, Netz und Dienste.",
     R"J({"type":"object","properties":{},"additionalProperties":false})J"},
    {"server_notes", kScopeDiagnostics,
     "Notizen des freigegebenen Servers mit Titel, Datum und Text (Anhänge nur mit Namen und Größe).",
     R"J({"type":"object","properties":{},"additionalProperties":false})J"},
    {"server_reminders", kScopeDiagnostics, "Wartungstermine des freigegebenen Servers.",
     R"J({"type":"object","properties":{},"additionalProperties":false})J"},
    {"server_repositories", kScopeGit, "Git-Repositories des freigegebenen Servers: Name, Remote, Pfad, Branch, Konto.",
     R"J({"type":"object","properties":{},"additionalProperties":false})J"},
    {"propose_server_change", kScopeWrite,
     "Schlägt geänderte Stammdaten des freigegebenen Servers vor. Die Änderung wird erst übernommen, wenn der Benutzer "
     "sie in Trelvik Pro bestätigt; der Aufruf wartet auf seine Antwort.",
     R"J({"type":"object","properties":{"changes":{"type":"object","description":"Zu ändernde Felder: name, host, port, user, protocol (SSH, HTTPS, RDP), project, environment, os, role, purpose, owner, network, services (Liste)"}},"required":["changes"]})J"},
    {"propose_note", kScopeWrite,
     "Schlägt eine neue Notiz für den freigegebenen Server vor; sie wird nach der Bestätigung des Benutzers "
     "gespeichert.",
     R"J({"type":"object","properties":{"title":{"type":"string"},"text":{"type":"string"}},"required":["title","text"]})J"},
    {"propose_reminder", kScopeWrite,
     "Schlägt einen Wartungstermin für den freigegebenen Server vor; er wird nach der Bestätigung des Benutzers "
     "gespeichert.",
     R"J({"type":"object","properties":{"title":{"type":"string"},"kind":{"type":"string","enum":["maintenance","access","rotation"]},"due":{"type":"string","description":"JJJJ-MM-TT"},"owner":{"type":"string"},"repeatDays":{"type":"integer","minimum":0,"maximum":3650}},"required":["title","kind"]})J"},
    {"list_servers", kScopeCatalog, "Stammdaten aller Server des Bestands.",
     R"J({"type":"object","properties":{},"additionalProperties":false})J"},
    {"server_details", kScopeCatalog, "Stammdaten und Notizen eines Servers des Bestands.",
     R"J({"type":"object","properties":{"serverId":{"type":"string"}},"required":["serverId"]})J"},
    {"propose_import", kScopeCatalog,
     "Schlägt neue Server (ohne \"id\") oder Ergänzungen bestehender Server (mit \"id\") samt Notizen vor. Der "
     "Benutzer prüft die Vorschau und bestätigt den Import einmal; der Aufruf wartet auf seine Antwort.",
     R"J({"type":"object","properties":{"servers":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},"name":{"type":"string"},"host":{"type":"string"},"port":{"type":"integer"},"user":{"type":"string"},"protocol":{"type":"string","enum":["SSH","HTTPS","RDP"]},"project":{"type":"string"},"environment":{"type":"string"},"os":{"type":"string"},"role":{"type":"string"},"purpose":{"type":"string"},"owner":{"type":"string"},"network":{"type":"string"},"services":{"type":"array","items":{"type":"string"}},"notes":{"type":"array","items":{"type":"object","properties":{"title":{"type":"string"},"text":{"type":"string"}},"required":["title"]}}}}}},"required":["servers"]})J"},
};

// Gives nullptr both for an unknown name and for a tool outside the grant, so callers answer both
// with the same error and do not reveal which it was.
const ToolSpec* find_tool(const Grant& grant, std::string_view name) {
    for (const auto& t : kTools)
        if (t.name == name && grant.has(t.scope)) return &t;
    return nullptr;
}

}  // namespace

// Lists only what the grant's scopes allow, in the order of the table.
Json definitions(const Grant& grant) {
    Json out = Json::array();
    for (const auto& t : kTools) {
        if (!grant.has(t.scope)) continue;
        out.push_back(Json{{"name", to_text(t.name)},
                           {"description", to_text(t.description)},
                           {"inputSchema", Json::parse(t.schema)}});
    }
    return out;
}

bool proposes(std::string_view name) { return name.starts_with("propose_"); }

// Answers a reading tool at once. The proposes check keeps a proposal name from falling through to
// the last return below.
Json read(const Json& doc, const Grant& grant, std::string_view name, const Json& arguments) {
    if (find_tool(grant, name) == nullptr || proposes(name))
        throw MethodError("Unbekanntes Werkzeug oder nicht freigegeben.");
    if (name == "list_servers") {
        Json servers = Json::array();
        for (const auto& s : doc.at("servers")) servers.push_back(facts_of(s));
        return Json{{"servers", std::move(servers)}};
    }
    // The catalog tools are handled before granted_server, which throws for a grant without a
    // server id.
    if (name == "server_details") {
        const Json& server = named_server(doc, arguments);
        return Json{{"server", facts_of(server)}, {"notes", notes_of(server)}};
    }
    const Json& server = granted_server(doc, grant);
    if (name == "server_facts") return Json{{"server", facts_of(server)}};
    if (name == "server_notes") return Json{{"notes", notes_of(server)}};
    if (name == "server_reminders")
        return Json{
            {"reminders", list_of(server, "reminders", [](const Json& r) { return pick(r, kReminderMembers); })}};
    // Reached by server_repositories as the only reading tool left. A new one needs its own branch
    // above, or it would answer with repositories.
    return Json{
        {"repositories", list_of(server, "repositories", [](const Json& r) { return pick(r, kRepositoryMembers); })}};
}

// Checks the input and builds the proposal without storing it. The first invalid entry throws, so
// an import is proposed whole or not at all.
Proposal propose(const Json& doc, const Grant& grant, std::string_view name, const Json& arguments) {
    if (find_tool(grant, name) == nullptr || !proposes(name))
        throw MethodError("Unbekanntes Werkzeug oder nicht freigegeben.");
    Proposal p;
    Json items = Json::array();
    if (name == "propose_import") {
        const Json* servers = member(arguments, "servers");
        if (servers == nullptr || !servers->is_array() || servers->empty())
            throw MethodError("\"servers\" muss eine nicht leere Liste sein.");
        if (servers->size() > kMaxImportServers)
            throw MethodError("Höchstens " + std::to_string(kMaxImportServers) + " Server je Import.");
        for (const auto& in : *servers) {
            if (!in.is_object()) throw MethodError("Jeder Eintrag in \"servers\" muss ein Objekt sein.");
            const Json* stored = nullptr;
            // An "id" means additions to a stored server and must exist; without one the entry
            // describes a new server and checked_facts asks for all facts.
            if (member(in, "id") != nullptr) stored = &named_server(doc, Json{{"serverId", in["id"]}});
            Json notes = Json::array();
            if (const Json* list = member(in, "notes"); list != nullptr && !list->is_null()) {
                if (!list->is_array()) throw MethodError("\"notes\" muss eine Liste sein.");
                for (const auto& n : *list) notes.push_back(checked_note(n));
            }
            // p.command collects the preview: each call appends its server to the text of those
            // before.
            Json item = change_item(doc, stored, checked_facts(in, stored == nullptr), std::move(notes), Json::array(),
                                    p.command);
            if (changes_something(item)) items.push_back(std::move(item));
        }
    } else {
        const Json& server = granted_server(doc, grant);
        // Set only for tools bound to one server; an import can touch many and leaves it as it
        // was.
        p.server_id = grant.server_id;
        Json facts = Json::object(), notes = Json::array(), reminders = Json::array();
        if (name == "propose_server_change") {
            facts = checked_facts(params::object(arguments, "changes"), false);
        } else if (name == "propose_note") {
            notes.push_back(checked_note(arguments));
        } else {
            reminders.push_back(checked_reminder(arguments));
        }
        Json item = change_item(doc, &server, facts, std::move(notes), std::move(reminders), p.command);
        if (changes_something(item)) items.push_back(std::move(item));
    }
    // Stops a proposal whose values are all stored already, so there is no empty change to
    // confirm.
    if (items.empty()) throw MethodError("Der Vorschlag ändert nichts am Bestand.");
    p.change = Json{{"servers", std::move(items)}};
    return p;
}

// Writes a change built by propose. It trusts the shape of the items and does not repeat the
// checks on facts, notes and reminders, so nothing else should be passed in.
void apply(MethodContext& ctx, const Json& change, std::string_view client_label) {
    const std::string by = "durch KI-Client „" + std::string(client_label) + "“";
    // Creates the list if the record has none, then appends an entry with today's date.
    auto history = [&](Json& server, const std::string& text) {
        if (!server["history"].is_array()) server["history"] = Json::array();
        server["history"].push_back(Json{{"date", to_text(ctx.today())}, {"text", to_text(text)}});
    };
    for (const auto& item : change.at("servers")) {
        // New ids are made only now, so a proposal that is never applied uses none.
        Json id = item.contains("id") ? item["id"] : Json(to_text(new_record_id()));
        if (item.contains("id")) {
            const Json& stored = lookup::existing(ctx, "servers", id);
            const std::string key = record_key("server", id);
            // Compared before the record is opened for changing. If the revision noted in the
            // proposal was 7 and is now 8, the old values in the preview may no longer hold, so
            // the change is refused instead of overwriting the newer state.
            if (item.contains("revision") && record_revision(ctx.doc(), key) != item["revision"].get<std::int64_t>())
                throw MethodError(
                    "Der Server " + server_title(stored) +
                    " wurde seit dem Vorschlag geändert. Die Änderung wurde nicht übernommen; der KI-Client kann "
                    "sie neu vorschlagen.");
            if (item.contains("fields")) {
                Json& server = ctx.change_record("servers", id);
                // "fields" holds only the facts that differed, so the others keep their stored
                // values.
                for (auto& [k, v] : item["fields"].items()) server[k] = v;
                history(server, "Stammdaten geändert " + by);
                ctx.touch(key);
            }
        } else {
            // Members a client cannot propose get fixed starting values here. The history entry
            // has to be made before the move into ctx.add; after it, only id may be used.
            Json server = item["fields"];
            server["id"] = id;
            server["favorite"] = false;
            server["archived"] = false;
            server["keyId"] = "";
            for (const char* list : {"notes", "reminders", "repositories", "history"}) server[list] = Json::array();
            history(server, "Server angelegt " + by);
            ctx.add("servers", std::move(server));
            ctx.touch(record_key("server", id));
        }
        // Runs for new and stored servers alike; a new one has been added above, so id names a
        // record of the document in both cases. The checked note brings title and text, and the
        // remaining members are set here, not by the client.
        for (const auto& note : item.value("notes", Json::array())) {
            Json note_id = to_text(new_record_id());
            Json record = note;
            record["id"] = note_id;
            record["date"] = to_text(ctx.today());
            record["archived"] = false;
            record["attachments"] = Json::array();
            lookup::add_nested(ctx, id, "notes", "note", note_id, std::move(record));
        }
        // Works like the notes, but the owner, date and repeat interval come from the checked
        // proposal; a new reminder starts as not done.
        for (const auto& reminder : item.value("reminders", Json::array())) {
            Json reminder_id = to_text(new_record_id());
            Json record = reminder;
            record["id"] = reminder_id;
            record["done"] = false;
            lookup::add_nested(ctx, id, "reminders", "reminder", reminder_id, std::move(record));
        }
    }
}

}  // namespace trelvik::backend::tools
