#include "backend/backup/preview.hpp"

#include <set>

namespace trelvik::backend::backup {

namespace {

// Ids as their JSON text, so that a number never equals a text.
std::set<JsonText> ids_of(const Json& records) {
    std::set<JsonText> ids;
    for (const auto& r : records)
        if (const Json* id = member(r, "id")) ids.insert(dump(*id));
    return ids;
}

std::int64_t missing_in(const Json& from, const std::set<JsonText>& kept) {
    std::int64_t n = 0;
    for (const auto& r : from) {
        const Json* id = member(r, "id");
        if (id == nullptr || !kept.contains(dump(*id))) ++n;
    }
    return n;
}

JsonText name_of(const Json& record) { return to_text(text_member(record, "name").value_or("")); }

}  // namespace

const Json& team_profiles(const Json& doc) { return array_member(doc, "teamProfiles"); }

Json restored_document(Json doc, Source source) {
    if (source == Source::Backup) {
        Json& settings = doc["settings"];
        settings["backupDirectory"] = "";
        settings["nextBackupAt"] = "";
        settings.erase("backupPassphrase");
    }
    return doc;
}

Json preview_of(const Json& id, const Json& restored, const Json* current) {
    Json servers = Json::array();
    std::int64_t notes = 0, attachments = 0;
    for (const auto& server : array_member(restored, "servers")) {
        servers.push_back(Json{{"name", name_of(server)}});
        for (const auto& note : array_member(server, "notes")) {
            ++notes;
            attachments += static_cast<std::int64_t>(array_member(note, "attachments").size());
        }
    }
    const Json* private_keys = member(restored, "privateKeys");

    Json profiles = Json::array();
    std::set<JsonText> kept_profiles;
    for (const auto& p : team_profiles(restored)) {
        kept_profiles.insert(name_of(p));
        profiles.push_back(Json{{"name", name_of(p)},
                                {"pending", to_text(text_member(p, "pending").value_or(""))},
                                {"cacheMissing", is_true(p, "cacheMissing")}});
    }

    Json impact = {{"profiles", std::move(profiles)}, {"removedProfiles", Json::array()},
                   {"replacedDrafts", Json::array()}, {"targetKnown", current != nullptr},
                   {"removedCredentials", 0},         {"removedServers", 0}};
    if (current != nullptr) {
        impact["removedServers"] =
            missing_in(array_member(*current, "servers"), ids_of(array_member(restored, "servers")));
        impact["removedCredentials"] =
            missing_in(array_member(*current, "credentials"), ids_of(array_member(restored, "credentials")));
        for (const auto& p : team_profiles(*current)) {
            // Every local profile is replaced; an open team operation in it is lost.
            if (!kept_profiles.contains(name_of(p))) impact["removedProfiles"].push_back(name_of(p));
            if (!text_member(p, "pending").value_or("").empty()) impact["replacedDrafts"].push_back(name_of(p));
        }
    }

    return Json{{"id", id},
                {"servers", std::move(servers)},
                {"keys", array_member(restored, "keys").size()},
                {"privateKeys", private_keys != nullptr && private_keys->is_object() ? private_keys->size() : 0},
                {"credentials", array_member(restored, "credentials").size()},
                {"notes", notes},
                {"attachments", attachments},
                {"restoreImpact", std::move(impact)}};
}

}  // namespace trelvik::backend::backup
