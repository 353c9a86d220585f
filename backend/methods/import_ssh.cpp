// "import-ssh": servers from the text of an OpenSSH client configuration, in two steps.
// Without "confirmed" the request only reads the text and answers with the servers it
// would add; with it, it adds them. A server whose address (host and port) the store
// already has is skipped, and so is a second entry for the same address.
#include <cstdlib>
#include <set>

#include "backend/files/user_files.hpp"
#include "backend/imports/ssh_config.hpp"
#include "backend/keys/ssh_key.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend {

namespace {

constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
constexpr std::size_t kMaxPublicKeyBytes = 16 * 1024;

std::string address_key(std::string_view host, std::int64_t port) {
    std::string key(host);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key + "\n" + std::to_string(port);
}

// The path an IdentityFile names, with "~/" for the home folder; "" when it cannot be
// told without ssh's own context (a relative path, %-tokens).
std::string identity_path(std::string_view written) {
    if (written.find('%') != std::string_view::npos) return {};
    if (written.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home != '/') return {};
        return std::string(home) + std::string(written.substr(1));
    }
    return written.starts_with("/") ? std::string(written) : std::string();
}

// The store key whose public half lies beside the identity file (as ssh-keygen writes
// it: "<file>.pub"). Only the public file is read.
std::string key_for_identity(const Json& doc, std::string_view written) {
    std::string path = identity_path(written);
    if (path.empty()) return {};
    std::string line;
    try {
        auto bytes = read_user_file(path + ".pub", kMaxPublicKeyBytes);
        line.assign(secure::as_text(bytes));
    } catch (const MethodError&) {
        return {};
    }
    auto first = line.find(' ');
    if (first == std::string::npos) return {};
    auto end = line.find_first_of(" \t\r\n", first + 1);
    auto blob = base64::decode(
        std::string_view(line).substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1));
    if (!blob) return {};
    std::string fingerprint = key_fingerprint(*blob);
    for (const auto& key : doc.at("keys"))
        if (text_member(key, "fingerprint").value_or("") == fingerprint && !is_true(key, "archived"))
            return std::string(text_member(key, "id").value_or(""));
    return {};
}

struct Plan {
    std::vector<Json> servers;  // the records to add, complete but for id and history
    WarningList warnings;
    std::size_t skipped = 0;
};

Plan plan_import(const Json& doc, std::string_view text) {
    SshConfig config = parse_ssh_config(text);
    if (!config.error.empty()) throw MethodError(config.error);
    Plan plan;
    plan.warnings = std::move(config.warnings);
    std::set<std::string> taken;
    for (const auto& server : doc.at("servers")) {
        auto host = text_member(server, "host");
        auto port = integer_member(server, "port");
        if (host && port) taken.insert(address_key(*host, *port));
    }
    for (const auto& entry : config.hosts) {
        std::string where = entry.host + ":" + std::to_string(entry.port);
        if (!taken.insert(address_key(entry.host, entry.port)).second) {
            plan.warnings.add(shortened(entry.name) + ": " + shortened(where) +
                              " ist bereits im Bestand; übersprungen.");
            ++plan.skipped;
            continue;
        }
        std::string key_id;
        if (!entry.identity_file.empty()) {
            key_id = key_for_identity(doc, entry.identity_file);
            if (key_id.empty())
                plan.warnings.add(shortened(entry.name) + ": Der Schlüssel " + shortened(entry.identity_file) +
                                  " liegt nicht im Tresor; bitte unter SSH-Schlüssel importieren und zuordnen.");
        }
        plan.servers.push_back(Json{{"name", to_text(entry.name)},
                                    {"host", to_text(entry.host)},
                                    {"port", entry.port},
                                    {"user", to_text(entry.user)},
                                    {"protocol", "SSH"},
                                    {"keyId", to_text(key_id)},
                                    {"project", "Meine Server"},
                                    {"environment", "Unbekannt"},
                                    {"os", ""},
                                    {"role", ""},
                                    {"purpose", ""},
                                    {"owner", ""},
                                    {"network", ""},
                                    {"services", Json::array()}});
    }
    return plan;
}

}  // namespace

namespace handlers {

Json import_ssh(MethodContext& ctx, const Json& args) {
    auto text = params::text(args, "text");
    if (text.size() > kMaxConfigBytes) throw MethodError("Die Konfiguration ist zu lang (höchstens 1 MB).");
    Plan plan = plan_import(ctx.doc(), text);
    if (plan.servers.empty()) {
        std::string why =
            plan.skipped > 0 ? "Alle Einträge sind bereits im Bestand." : "Kein Host-Eintrag zum Importieren gefunden.";
        throw MethodError(plan.warnings.empty() ? why : why + "\n\n" + plan.warnings.text());
    }
    if (!params::flag(args, "confirmed")) {
        Json servers = Json::array();
        for (const auto& s : plan.servers)
            servers.push_back(Json{{"name", s["name"]}, {"host", s["host"]}, {"port", s["port"]}});
        return Json{{"servers", std::move(servers)}, {"warnings", to_text(plan.warnings.text())}};
    }
    for (auto& fields : plan.servers) {
        Json id = to_text(new_record_id());
        ctx.add("servers", new_server_record(std::move(fields), id, ctx.today(), "Aus SSH-Konfiguration importiert"));
        ctx.touch(record_key("server", id));
    }
    return Json{{"added", plan.servers.size()}, {"skipped", plan.skipped}};
}

}  // namespace handlers

}  // namespace trelvik::backend
