#include "backend/backup/inventory.hpp"

namespace trelvik::backend::backup {

namespace {

Json pick(const Json& record, std::initializer_list<std::string_view> keys) {
    Json out = Json::object();
    if (!record.is_object()) return out;
    for (auto k : keys)
        if (const Json* v = member(record, k)) out[to_text(k)] = *v;
    return out;
}

const Json* find_by_id(const Json& records, const Json& id) {
    for (const auto& r : records)
        if (const Json* rid = member(r, "id"); rid != nullptr && *rid == id) return &r;
    return nullptr;
}

// "https://user:token@host/…" → "https://user@host/…": an address may carry a
// password in its user part.
Json without_url_password(const Json& value) {
    if (!value.is_string()) return value;
    const JsonText& url = value.get_ref<const JsonText&>();
    auto scheme = url.find("://");
    if (scheme == JsonText::npos) return value;
    auto authority_end = url.find_first_of("/?#", scheme + 3);
    auto at = url.rfind('@', authority_end == JsonText::npos ? JsonText::npos : authority_end);
    if (at == JsonText::npos || at < scheme + 3) return value;
    auto colon = url.find(':', scheme + 3);
    if (colon == JsonText::npos || colon > at) return value;
    return url.substr(0, colon) + url.substr(at);
}

}  // namespace

Json recovery_inventory(const Json& doc, std::string_view exported) {
    const Json& keys = array_member(doc, "keys");
    const Json& pins = array_member(doc, "hostPins");

    Json servers = Json::array();
    for (const auto& s : array_member(doc, "servers")) {
        Json out = pick(s, {"id", "name", "host", "port", "user", "protocol", "project", "environment", "os", "role",
                            "purpose", "owner", "network", "services", "archived"});
        if (const Json* key_id = member(s, "keyId"); key_id != nullptr && key_id->is_string() && !key_id->empty()) {
            if (const Json* key = find_by_id(keys, *key_id)) out["key"] = pick(*key, {"name", "type", "fingerprint"});
        }
        Json host_keys = Json::array();
        for (const auto& pin : pins)
            if (member(pin, "host") && member(s, "host") && pin.at("host") == s.at("host") && member(pin, "port") &&
                member(s, "port") && pin.at("port") == s.at("port"))
                host_keys.push_back(pick(pin, {"fingerprint"}).value("fingerprint", Json()));
        out["hostKeyFingerprints"] = std::move(host_keys);
        if (const Json* vnc = member(s, "vnc"); vnc != nullptr && vnc->is_object())
            out["vnc"] = pick(*vnc, {"transport", "host", "port", "gatewayId"});
        Json repos = Json::array();
        for (const auto& r : array_member(s, "repositories")) {
            Json repo = pick(r, {"name", "remote", "branch", "path", "account"});
            if (repo.contains("remote")) repo["remote"] = without_url_password(repo["remote"]);
            repos.push_back(std::move(repo));
        }
        out["repositories"] = std::move(repos);
        servers.push_back(std::move(out));
    }

    Json key_list = Json::array();
    for (const auto& k : keys)
        key_list.push_back(pick(k, {"id", "name", "type", "purpose", "fingerprint", "publicKey", "archived"}));

    Json credentials = Json::array();
    for (const auto& c : array_member(doc, "credentials"))
        credentials.push_back(pick(c, {"name", "kind", "username", "serverId"}));

    Json host_pins = Json::array();
    for (const auto& p : pins) host_pins.push_back(pick(p, {"host", "port", "fingerprint"}));

    return Json{{"format", "trelvik-inventory"},   {"version", 1},
                {"exported", to_text(exported)},   {"servers", std::move(servers)},
                {"keys", std::move(key_list)},     {"credentials", std::move(credentials)},
                {"hostPins", std::move(host_pins)}};
}

}  // namespace trelvik::backend::backup
