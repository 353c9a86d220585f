#pragma once
// Starts the real trelvik-team-service on a free loopback port with its database in a
// temporary folder, and reads back the address it announces.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::testing {

// The initialisation key the test services start with.
inline constexpr const char* kServiceBootstrap = "team-bootstrap-0123456789";

struct ServiceOptions {
    std::string database;                       // "sqlite:/…" or a PostgreSQL URI
    std::string bootstrap = kServiceBootstrap;  // empty: none given
    std::vector<std::string> extra_args;        // e.g. --cert/--key
    std::string host = "127.0.0.1";
};

class ServiceProcess {
public:
    static std::filesystem::path program();
    explicit ServiceProcess(ServiceOptions options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    // What the service wrote on standard error when it did not start.
    const std::string& error() const { return error_; }
    // Whether the process still runs (it did not end by itself).
    bool running();
    void kill_hard();
    // Starts it again on the same database and port.
    void restart();

private:
    void start();
    ServiceOptions options_;
    test::Child process_;
    std::string address_, error_;
    int port_ = 0;
};

}  // namespace trelvik::testing

namespace trelvik::testing {

// A PostgreSQL server of its own in a temporary folder, run as an unprivileged user
// (the tests may run as root, which PostgreSQL refuses), reached over a Unix socket.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    bool started() const { return !uri_.empty(); }
    const std::string& uri() const { return uri_; }
    const std::filesystem::path& data_dir() const { return data_; }
    const std::string& error() const { return error_; }
    // Stops the server (its clients' connections end) and starts it again on the same data.
    bool stop();
    bool start();

private:
    test::TempDir root_;  // the server's socket, log and data
    std::filesystem::path data_;
    std::string uri_, error_;
    std::vector<std::string> as_user_;  // the command prefix that runs a program as the server's user
};

// The database of a test run on `engine` ("sqlite" or "postgresql"): the SQLite file
// given, or a PostgreSQL server of its own, started into `postgres`. Empty when that
// server did not start (its error() says why).
std::string engine_database(const std::string& engine, const std::filesystem::path& sqlite_file,
                            std::unique_ptr<PostgresServer>& postgres);

}  // namespace trelvik::testing
