#include "backend/team/team_client.hpp"

#include <httplib.h>

#include <cstdlib>

namespace trelvik::backend::team {

namespace {

struct Parsed {
    std::string scheme, host;
};

std::optional<Parsed> parse_address(std::string_view address) {
    Parsed out;
    auto sep = address.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    out.scheme = std::string(address.substr(0, sep));
    std::string_view rest = address.substr(sep + 3);
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        if (rest.substr(slash) != "/") return std::nullopt;
        rest = rest.substr(0, slash);
    }
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(rest.substr(1, close - 1));
    } else {
        out.host = std::string(rest.substr(0, rest.find(':')));
    }
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '?' || c == '#') return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> address_problem(std::string_view address) {
    auto parsed = parse_address(address);
    if (!parsed || parsed->host.empty() || (parsed->scheme != "https" && parsed->scheme != "http"))
        return "Die Adresse des Teamdienstes muss mit https:// beginnen, zum Beispiel https://team.example.org:8443.";
    bool loopback = parsed->host == "localhost" || parsed->host == "::1" || parsed->host.rfind("127.", 0) == 0;
    if (parsed->scheme == "http" && !loopback) return "Außerhalb dieses Geräts ist HTTPS erforderlich.";
    return std::nullopt;
}

std::string ServiceReply::code() const {
    auto c = text_member(body, "code");
    return c ? std::string(*c) : std::string();
}

std::string ServiceReply::error() const {
    if (status == 0) return std::string(kUnreachableText);
    if (auto e = text_member(body, "error")) return std::string(*e);
    return "Der Teamdienst hat die Anfrage abgelehnt (HTTP " + std::to_string(status) + ").";
}

ServiceReply TeamClient::call(std::string_view verb, const std::string& path, const Json* body,
                              std::string_view bearer) const {
    ServiceReply out;
    std::string base = address_;
    while (!base.empty() && base.back() == '/') base.pop_back();
    httplib::Client client(base);
    if (!client.is_valid()) return out;
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    // A private certificate authority for a service inside the team's network.
    if (const char* ca = std::getenv("TRELVIK_TEAM_CA_FILE"); ca != nullptr && *ca != '\0') client.set_ca_cert_path(ca);
    client.enable_server_certificate_verification(true);
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + std::string(bearer));
    std::string text = body ? plain(dump(*body)) : std::string();
    auto send = [&]() -> httplib::Result {
        if (verb == "GET") return client.Get(path, headers);
        if (verb == "POST") return client.Post(path, headers, text, "application/json");
        if (verb == "PUT") return client.Put(path, headers, text, "application/json");
        return client.Delete(path, headers, text, "application/json");
    };
    httplib::Result res = send();
    secure::wipe(text);
    if (!res) return out;
    out.status = res->status;
    out.body = Json::parse(res->body, nullptr, false);
    if (!out.body.is_object()) out.body = Json::object();
    return out;
}

}  // namespace trelvik::backend::team
