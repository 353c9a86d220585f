#pragma once
// The service's HTTP layer: event loops that read requests without holding a thread per
// connection and run each whole request against the database on the thread that read it,
// a bounded number at once. The bounds are in http_limits.hpp.
#include <memory>
#include <string>

#include "team-service/service.hpp"

namespace trelvik::team {

class HttpServer {
public:
    // With a certificate chain and its key (PEM files) it speaks HTTPS; with neither, plain
    // HTTP. Throws std::runtime_error when they cannot be loaded.
    HttpServer(TeamService& service, const std::string& cert_file, const std::string& key_file);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the address; port 0 lets the system choose. Returns the port, or 0 when
    // the address cannot be taken.
    int listen(const std::string& host, int port);
    // Serves until the process ends.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik::team
