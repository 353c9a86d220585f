// trelvik-team-service: the service that holds shared stores for a team. It keeps only
// ciphertext, members, invitations, leases and the record of finished writes.
//
//   trelvik-team-service --database sqlite:/var/lib/trelvik/team.db --listen 0.0.0.0:8443
//       --cert server.crt --key server.key [--bootstrap-key-file FILE]
//
// Plain HTTP is served only on a loopback address. The bootstrap key is needed at the
// first start (from the file or TRELVIK_TEAM_BOOTSTRAP_KEY); the database keeps its hash.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <getopt.h>
#include <sys/resource.h>
#include <iostream>
#include <string_view>

#include "lib/secure/wiping_heap.hpp"
#include "team-service/http_server.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    trelvik::wipe_heap_releases_everywhere();
    std::signal(SIGPIPE, SIG_IGN);
    // Each open connection is a descriptor: as many as the system lets this process have.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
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

    std::unique_ptr<HttpServer> server;
    try {
        server = std::make_unique<HttpServer>(*service, o.cert, o.key);
    } catch (const std::exception&) {
        std::fputs("trelvik-team-service: Zertifikat oder Schlüssel lassen sich nicht laden.\n", stderr);
        return 1;
    }
    int port = server->listen(o.host, o.port);
    if (port <= 0) {
        std::fputs("trelvik-team-service: Die Adresse lässt sich nicht belegen.\n", stderr);
        return 1;
    }
    // The first line tells a starter (and the tests) where the service listens.
    std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    std::cout << "Teamdienst bereit: " << (tls ? "https://" : "http://") << host << ":" << port << std::endl;
    server->run();
    return 0;
}
