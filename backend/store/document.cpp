#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

Json default_settings() {
    return Json{{"idleMinutes", 15},  {"backupDirectory", ""}, {"backupHours", 24}, {"backupRetention", 10},
                {"nextBackupAt", ""}, {"lastBackupPath", ""},  {"lastBackupAt", ""}};
}

// Members kept in the document but never shown to the application.
constexpr std::string_view kSecretSettings[] = {"backupPassphrase"};

}  // namespace

Json new_document() {
    Json doc = Json::object();
    normalise_document(doc);
    return doc;
}

bool normalise_document(Json& doc) {
    if (!doc.is_object()) return false;
    auto ensure = [&](const char* key, Json value) {
        auto it = doc.find(key);
        if (it == doc.end() || it->type() != value.type()) doc[key] = std::move(value);
    };
    ensure("format", 1);
    if (!integer_member(doc, "revision")) doc["revision"] = 0;
    ensure("revisions", Json::object());
    for (const char* list : {"servers", "keys", "credentials", "hostPins", "templates", "audit"})
        ensure(list, Json::array());
    ensure("privateKeys", Json::object());
    ensure("attachmentData", Json::object());
    ensure("settings", Json::object());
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

}  // namespace

Json workspace_state(const Json& doc) {
    Json state = Json::object();
    state["context"] = context_of(doc);
    state["servers"] = doc.at("servers");
    state["keys"] = doc.at("keys");
    Json credentials = Json::array();
    for (const auto& c : doc.at("credentials")) {
        Json copy = c;
        copy.erase("secret");
        credentials.push_back(std::move(copy));
    }
    state["credentials"] = std::move(credentials);
    Json ids = Json::array();
    for (const auto& [id, pem] : doc.at("privateKeys").items()) ids.push_back(id);
    state["privateKeyIds"] = std::move(ids);
    state["hostPins"] = doc.at("hostPins");
    Json settings = doc.at("settings");
    for (auto k : kSecretSettings) settings.erase(JsonText(k.begin(), k.end()));
    state["settings"] = std::move(settings);
    state["templates"] = doc.at("templates");
    state["audit"] = audit_state(doc.at("audit"));
    return state;
}

JsonText workspace_state_text(const Json& doc, std::size_t size_hint, const Json* context) {
    JsonText out;
    out.reserve(size_hint + 4096);
    write_workspace_state(doc, out, context);
    return out;
}

void write_workspace_state(const Json& doc, JsonText& out, const Json* context) {
    // Members in sorted order, as every object the backend writes.
    auto member_text = [&](std::string_view key, const Json& value, bool first = false) {
        if (!first) out.push_back(',');
        out.push_back('"');
        out.append(key.begin(), key.end());
        out.append("\":");
        dump_into(value, out);
    };
    out.push_back('{');
    member_text("audit", audit_state(doc.at("audit")), true);
    member_text("context", context ? *context : context_of(doc));
    out.append(",\"credentials\":[");
    bool first = true;
    for (const auto& c : doc.at("credentials")) {
        if (!first) out.push_back(',');
        first = false;
        write_credential_state(c, out);
    }
    out.push_back(']');
    member_text("hostPins", doc.at("hostPins"));
    member_text("keys", doc.at("keys"));
    Json ids = Json::array();
    for (const auto& [id, pem] : doc.at("privateKeys").items()) ids.push_back(id);
    member_text("privateKeyIds", ids);
    member_text("servers", doc.at("servers"));
    member_text("settings", public_settings(doc));
    member_text("templates", doc.at("templates"));
    out.push_back('}');
}

bool audit_kept_oldest_first(const Json& audit) {
    return audit.is_array() && !audit.empty() && audit.front().is_object() && audit.front().contains("id");
}

Json audit_state(const Json& audit) {
    if (!audit_kept_oldest_first(audit)) return audit;
    Json out = Json::array();
    for (auto it = audit.rbegin(); it != audit.rend(); ++it) out.push_back(*it);
    return out;
}

void write_credential_state(const Json& c, JsonText& out) {
    if (!c.is_object()) {
        dump_into(c, out);
        return;
    }
    out.push_back('{');
    bool first_member = true;
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (it.key() == "secret") continue;
        if (!first_member) out.push_back(',');
        first_member = false;
        dump_into(Json(it.key()), out);
        out.push_back(':');
        dump_into(it.value(), out);
    }
    out.push_back('}');
}

Json public_settings(const Json& doc) {
    Json settings = doc.at("settings");
    for (auto k : kSecretSettings) settings.erase(JsonText(k.begin(), k.end()));
    return settings;
}

std::int64_t document_revision(const Json& doc) { return integer_member(doc, "revision").value_or(0); }

std::string record_key(std::string_view kind, const Json& id) {
    std::string key(kind);
    key.push_back(':');
    key += plain(dump(id));
    return key;
}

std::int64_t record_revision(const Json& doc, std::string_view key) {
    const Json* revs = member(doc, "revisions");
    if (revs == nullptr) return 0;
    return integer_member(*revs, key).value_or(0);
}

void set_record_revision(Json& doc, std::string_view key, std::int64_t revision) {
    doc["revisions"][JsonText(key.begin(), key.end())] = revision;
}

}  // namespace trelvik::backend
