// trelvik-team-service: the service that holds shared stores for a team. It keeps only
// ciphertext, members, invitations, leases and the record of finished writes.
//
//   trelvik-team-service --database sqlite:/var/lib/trelvik/team.db --listen 0.0.0.0:8443
//       --cert server.crt --key server.key [--bootstrap-key-file FILE]
//
// Plain HTTP is served only on a loopback address. The bootstrap key is needed at the
// first start (from the file or TRELVIK_TEAM_BOOTSTRAP_KEY); the database keeps its hash.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <sstream>
#include <string_view>

#include "lib/secure/wiping_heap.hpp"
#include "team-service/service.hpp"

namespace {

using namespace trelvik::team;

struct Options {
    std::string database = "sqlite:team-service.db";
    std::string host = "127.0.0.1";
    int port = 8480;
    std::string cert, key, bootstrap_file;
};

int usage() {
    std::fputs(
        "Aufruf: trelvik-team-service [--database sqlite:DATEI|postgresql://…] [--listen ADRESSE:PORT]\n"
        "                             [--cert ZERTIFIKAT --key SCHLÜSSEL] [--bootstrap-key-file DATEI]\n",
        stderr);
    return 2;
}

// The largest request body the service reads, sent with a length or in chunks.
constexpr std::size_t kMaxRequestBody = 256u << 20;

// ADDRESS:PORT; an IPv6 address may stand in brackets.
bool read_listen(const std::string& value, Options& o) {
    auto colon = value.rfind(':');
    if (colon == std::string::npos) return false;
    o.host = value.substr(0, colon);
    if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
        o.host = o.host.substr(1, o.host.size() - 2);
    try {
        o.port = std::stoi(value.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool loopback(const std::string& host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

std::optional<std::string> bootstrap_key(const Options& o) {
    if (!o.bootstrap_file.empty()) {
        std::ifstream in(o.bootstrap_file);
        if (!in) throw DbError("Die Datei mit dem Initialisierungsschlüssel lässt sich nicht lesen.");
        std::string key;
        std::getline(in, key);
        while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
        return key;
    }
    if (const char* env = std::getenv("TRELVIK_TEAM_BOOTSTRAP_KEY"); env != nullptr && *env != '\0')
        return std::string(env);
    return std::nullopt;
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    trelvik::wipe_heap_releases_everywhere();
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    static const option kOptions[] = {{"database", required_argument, nullptr, 'd'},
                                      {"listen", required_argument, nullptr, 'l'},
                                      {"cert", required_argument, nullptr, 'c'},
                                      {"key", required_argument, nullptr, 'k'},
                                      {"bootstrap-key-file", required_argument, nullptr, 'b'},
                                      {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the usage lines say what is wrong, in German
    const char* value = nullptr;
    for (int c; (c = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1;) {
        value = optarg;
        switch (c) {
            case 'd': o.database = value; break;
            case 'l':
                if (!read_listen(value, o)) return usage();
                break;
            case 'c': o.cert = value; break;
            case 'k': o.key = value; break;
            case 'b': o.bootstrap_file = value; break;
            default: return usage();
        }
    }
    // An operand, or a "--" that ends the options (not one given as a value), is refused.
    if (optind != argc || (optind > 1 && argv[optind - 1] != value && std::string_view(argv[optind - 1]) == "--"))
        return usage();
    bool tls = !o.cert.empty() || !o.key.empty();
    if (tls && (o.cert.empty() || o.key.empty())) {
        std::fputs("trelvik-team-service: --cert und --key gehören zusammen.\n", stderr);
        return 2;
    }
    if (!tls && !loopback(o.host)) {
        std::fputs("trelvik-team-service: Außerhalb dieses Geräts ist HTTPS erforderlich (--cert und --key angeben).\n",
                   stderr);
        return 2;
    }

    DbPool pool(o.database);
    std::unique_ptr<TeamService> service;
    try {
        service = std::make_unique<TeamService>(pool, bootstrap_key(o));
    } catch (const DbError& e) {
        std::fprintf(stderr, "trelvik-team-service: %s\n", e.what());
        return 1;
    }

    std::unique_ptr<httplib::Server> server;
    if (tls) {
        server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fputs("trelvik-team-service: Zertifikat oder Schlüssel lassen sich nicht laden.\n", stderr);
        return 1;
    }
    // One bound for every request body, however it arrives: a Content-Length above it is
    // refused before reading (the library's own check), a chunked body as soon as the bytes
    // read pass it (our receiver stops the reading there). The library would otherwise read
    // a chunked body whole, and any method it expects a body for (PATCH, PRI, OPTIONS…)
    // too: those never get that far (the pre-routing refusal below).
    server->set_payload_max_length(kMaxRequestBody);
    server->set_read_timeout(60, 0);
    server->set_write_timeout(60, 0);
    // Answers leave at once: without it a small answer on a kept-open connection waits
    // for the client's delayed acknowledgement (about 40 ms). Accepted sockets inherit it
    // from the listening socket.
    server->set_tcp_nodelay(true);
    // A backend keeps its connection open between calls (a poll every few seconds): up to
    // 1,000 requests on one connection, closed after 5 s without one. Each open connection
    // holds a worker while it waits, hence more workers than the library's 8.
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(5);
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto answer = [](httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    };
    // The body is unread after a refusal: the connection ends with the answer.
    auto refuse_and_close = [&](httplib::Response& res, int status, const char* code, const char* text) {
        answer(res, status, json{{"error", text}, {"code", code}});
        res.set_header("Connection", "close");
    };
    server->set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "POST" || req.method == "PUT" || req.method == "DELETE")
            return httplib::Server::HandlerResponse::Unhandled;
        refuse_and_close(res, 405, "unknown", "Unbekannte Adresse beim Teamdienst.");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto serve = [&](const httplib::Request& req, httplib::Response& res, const std::string& body) {
        ServiceRequest request;
        request.verb = req.method;
        request.path = split_path(req.path);
        if (!body.empty()) {
            request.body = json::parse(body, nullptr, false);
            if (!request.body.is_object()) {
                answer(res, 400, json{{"error", "Ungültige Anfrage an den Teamdienst."}, {"code", "invalid"}});
                return;
            }
        }
        auto auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0) request.bearer = auth.substr(7);
        if (req.has_param("known")) {
            try {
                request.known = std::stoll(req.get_param_value("known"));
            } catch (const std::exception&) {
            }
        }
        ServiceResponse out = service->handle(request);
        answer(res, out.status, out.body);
    };
    auto with_body = [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
        std::string body;
        bool too_large = false;
        bool complete = read([&](const char* data, std::size_t size) {
            if (size > kMaxRequestBody - body.size()) {
                too_large = true;
                return false;  // stops reading: nothing past the bound is read
            }
            body.append(data, size);
            return true;
        });
        if (!complete) {
            too_large = too_large || res.status == 413;
            body.clear();
            body.shrink_to_fit();
            if (too_large) refuse_and_close(res, 413, "too-large", "Die Anfrage an den Teamdienst ist zu groß.");
            else refuse_and_close(res, 400, "invalid", "Ungültige Anfrage an den Teamdienst.");
            return;
        }
        serve(req, res, body);
    };
    server->Get(".*", [&](const httplib::Request& req, httplib::Response& res) { serve(req, res, std::string()); });
    server->Post(".*", with_body);
    server->Put(".*", with_body);
    server->Delete(".*", with_body);

    int port = o.port;
    if (port == 0) {
        port = server->bind_to_any_port(o.host);
        if (port <= 0) {
            std::fputs("trelvik-team-service: Die Adresse lässt sich nicht belegen.\n", stderr);
            return 1;
        }
    } else if (!server->bind_to_port(o.host, port)) {
        std::fputs("trelvik-team-service: Die Adresse lässt sich nicht belegen.\n", stderr);
        return 1;
    }
    // The first line tells a starter (and the tests) where the service listens.
    std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    std::cout << "Teamdienst bereit: " << (tls ? "https://" : "http://") << host << ":" << port << std::endl;
    return server->listen_after_bind() ? 0 : 1;
}
