/*
 * Builds, completes and projects the store's document, following the table behind
 * document_members(). A new document is an empty object passed through normalise_document(), so
 * fresh and older documents get their members by the same path. The state can be made as a Json
 * value or written directly as text, and both ways skip hidden members and withhold secrets by the
 * same table. The projections read members with at(), which throws when one is absent, so a
 * document has to be normalised before it is projected.
 */
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

Json default_settings() {
    return Json{{"idleMinutes", 15},  {"backupDirectory", ""}, {"backupHours", 24}, {"backupRetention", 10},
                {"nextBackupAt", ""}, {"lastBackupPath", ""},  {"lastBackupAt", ""}};
}

}  // namespace

Json new_document() {
    Json doc = Json::object();
    normalise_document(doc);
    return doc;
}

// Fills gaps by the kind of each member and leaves values of the right type alone. A member of the
// wrong type counts as absent: "servers": null becomes an empty array. Running it again on the
// result changes nothing.
bool normalise_document(Json& doc) {
    if (!doc.is_object()) return false;
    for (const auto& m : document_members()) {
        const JsonText key = to_text(m.name);
        switch (m.kind) {
            // A computed member has an empty name in the table, so storing it would add a member
            // named "" to the document.
            case MemberKind::Computed: break;
            case MemberKind::Scalar:
                if (!integer_member(doc, m.name)) doc[key] = m.initial;
                break;
            case MemberKind::RecordList:
                if (auto it = doc.find(key); it == doc.end() || !it->is_array()) doc[key] = Json::array();
                break;
            case MemberKind::RecordMap:
            case MemberKind::Section:
                if (auto it = doc.find(key); it == doc.end() || !it->is_object()) doc[key] = Json::object();
                break;
        }
    }
    // Settings are completed one by one, after the loop has made sure that the section is an
    // object. A document with only idleMinutes set to 5 keeps the 5 and gains the other six
    // defaults.
    const Json defaults = default_settings();
    for (auto& [k, v] : defaults.items())
        if (!doc["settings"].contains(k)) doc["settings"][k] = v;
    return true;
}

namespace {

Json context_of(const Json& doc) {
    return Json{{"id", to_text(kLocalContextId)},
                {"name", "Lokaler Bestand"},
                {"shared", false},
                {"readOnly", false},
                {"revision", document_revision(doc)},
                {"role", "owner"},
                {"connection", "local"},
                {"pending", ""},
                {"pendingDetails", Json::object()},
                {"memberId", ""},
                {"members", Json::array()},
                {"invitations", Json::array()},
                {"profiles", Json::array()}};
}

// Works on a copy, so the document keeps its secret; erasing a name the object lacks does nothing.
Json without_secret(const Json& value, std::string_view secret) {
    Json copy = value;
    if (copy.is_object()) copy.erase(to_text(secret));
    return copy;
}

Json member_names(const Json& map) {
    Json names = Json::array();
    for (const auto& [name, value] : map.items()) names.push_back(name);
    return names;
}

// One member of the state, as JSON.
Json state_value(const Json& doc, const DocumentMember& m) {
    switch (m.state) {
        // Hidden members end in the null below; both callers filter them out beforehand.
        case StateForm::Hidden: break;
        case StateForm::Context: return context_of(doc);
        case StateForm::AsIs: return doc.at(to_text(m.name));
        case StateForm::NewestFirst: return audit_state(doc.at(to_text(m.name)));
        case StateForm::Names: return member_names(doc.at(to_text(m.name)));
        case StateForm::WithoutSecret: {
            const Json& value = doc.at(to_text(m.name));
            // For a section the secret sits in the value itself, for a list in each of its
            // records.
            if (m.kind != MemberKind::RecordList) return without_secret(value, m.secret);
            Json records = Json::array();
            for (const auto& record : value) records.push_back(without_secret(record, m.secret));
            return records;
        }
    }
    return nullptr;
}

}  // namespace

Json workspace_state(const Json& doc) {
    Json state = Json::object();
    for (const auto& m : document_members())
        if (m.state != StateForm::Hidden) state[to_text(m.state_name)] = state_value(doc, m);
    return state;
}

JsonText workspace_state_text(const Json& doc, std::size_t size_hint, const Json* context) {
    JsonText out;
    // The extra 4096 bytes leave room for what the hint may not cover; a hint that is too small
    // costs a reallocation, not a wrong result.
    out.reserve(size_hint + 4096);
    write_workspace_state(doc, out, context);
    return out;
}

void write_workspace_state(const Json& doc, JsonText& out, const Json* context) {
    // Members in sorted order, as every object the backend writes (the table's order).
    out.push_back('{');
    bool first = true;
    for (const auto& m : document_members()) {
        if (m.state == StateForm::Hidden) continue;
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        // Copied without escaping, which holds as long as the table's state names contain no
        // quotes, backslashes or control characters.
        out.append(m.state_name.begin(), m.state_name.end());
        out.append("\":");
        // A context given by the caller replaces the local one; without it the last branch builds
        // the local one through state_value().
        if (m.state == StateForm::Context && context != nullptr) {
            // Lists with secrets are written record by record, which spares the copies that
            // without_secret() would make. The output has to match what state_value() gives for
            // the same member.
            dump_into(*context, out);
        } else if (m.state == StateForm::WithoutSecret && m.kind == MemberKind::RecordList) {
            out.push_back('[');
            bool first_record = true;
            for (const auto& record : doc.at(to_text(m.name))) {
                if (!first_record) out.push_back(',');
                first_record = false;
                write_without_secret(record, m.secret, out);
            }
            out.push_back(']');
        } else {
            dump_into(state_value(doc, m), out);
        }
    }
    out.push_back('}');
}

bool audit_kept_oldest_first(const Json& audit) {
    // The first entry decides for the whole log. An empty log gives false, which does no harm in
    // audit_state(), as it reads the same in either order.
    return audit.is_array() && !audit.empty() && audit.front().is_object() && audit.front().contains("id");
}

Json audit_state(const Json& audit) {
    if (!audit_kept_oldest_first(audit)) return audit;
    Json out = Json::array();
    // Entries kept as 1, 2, 3 are listed as 3, 2, 1.
    for (auto it = audit.rbegin(); it != audit.rend(); ++it) out.push_back(*it);
    return out;
}

void write_without_secret(const Json& value, std::string_view secret, JsonText& out) {
    if (!value.is_object()) {
        dump_into(value, out);
        return;
    }
    out.push_back('{');
    bool first_member = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == secret) continue;
        if (!first_member) out.push_back(',');
        first_member = false;
        // Member names come from the data here, so they are written as JSON strings with quoting
        // and escaping.
        dump_into(Json(it.key()), out);
        out.push_back(':');
        dump_into(it.value(), out);
    }
    out.push_back('}');
}

Json public_settings(const Json& doc) {
    // Dereferenced without a test: the table has to keep its "settings" row.
    const DocumentMember& settings = *document_member("settings");
    return without_secret(doc.at(to_text(settings.name)), settings.secret);
}

std::int64_t document_revision(const Json& doc) { return integer_member(doc, "revision").value_or(0); }

std::string record_key(std::string_view kind, const Json& id) {
    std::string key(kind);
    key.push_back(':');
    key += plain(dump(id));
    return key;
}

// A record without an entry, or a document without "revisions", gives 0, so callers cannot tell
// these from a stored 0.
std::int64_t record_revision(const Json& doc, std::string_view key) {
    const Json* revs = member(doc, "revisions");
    if (revs == nullptr) return 0;
    return integer_member(*revs, key).value_or(0);
}

void set_record_revision(Json& doc, std::string_view key, std::int64_t revision) {
    // Adds the entry or overwrites the present one; the value is not compared, so keeping
    // revisions rising is up to the caller.
    doc["revisions"][to_text(key)] = revision;
}

}  // namespace trelvik::backend
