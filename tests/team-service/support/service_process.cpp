#include "tests/team-service/support/service_process.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace trelvik::testing {

std::filesystem::path ServiceProcess::program() {
    const char* dir = std::getenv("TRELVIK_BUILD_DIR");
    return std::filesystem::path(dir != nullptr ? dir : TRELVIK_BUILD_DIR) / "trelvik-team-service";
}

ServiceProcess::ServiceProcess(ServiceOptions options) : options_(std::move(options)) { start(); }

ServiceProcess::~ServiceProcess() { kill_hard(); }

void ServiceProcess::start() {
    std::vector<std::string> args{program().string(), "--database", options_.database, "--listen",
                                  options_.host + ":" + std::to_string(port_)};
    for (const auto& a : options_.extra_args) args.push_back(a);
    test::ChildOptions child{.argv = args, .out = test::Stream::pipe, .err = test::Stream::pipe};
    if (options_.bootstrap.empty()) child.unset.push_back("TRELVIK_TEAM_BOOTSTRAP_KEY");
    else child.env.emplace_back("TRELVIK_TEAM_BOOTSTRAP_KEY", options_.bootstrap);
    process_ = test::Child(child);
    if (!process_.started()) {
        error_ = process_.error();
        return;
    }
    // The service announces its address once it listens.
    const auto deadline = test::deadline_in(std::chrono::seconds(60));
    const std::string line = test::read_line(process_.out(), deadline).value_or("");
    auto at = line.find(": ");
    if (at == std::string::npos) {
        error_ = test::read_to_end(process_.err(), deadline);
        process_.kill();
        return;
    }
    address_ = line.substr(at + 2);
    port_ = std::stoi(address_.substr(address_.rfind(':') + 1));
    ::close(process_.take_out());
    ::close(process_.take_err());
}

bool ServiceProcess::running() { return process_.running(); }

void ServiceProcess::kill_hard() { process_.kill(); }

void ServiceProcess::restart() {
    kill_hard();
    address_.clear();
    start();
}

}  // namespace trelvik::testing

namespace trelvik::testing {

namespace {
const char* kPgBin = "/usr/lib/postgresql/15/bin/";

int run_shell(const std::string& command) { return std::system(command.c_str()); }
}  // namespace

PostgresServer::PostgresServer() {
    if (!std::filesystem::exists(std::string(kPgBin) + "initdb")) {
        error_ = "PostgreSQL is not installed";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-pg-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) return;
    root_ = made;
    data_ = root_ / "data";
    std::filesystem::permissions(root_, std::filesystem::perms::all);
    as_user_ = ::getuid() == 0 ? "runuser -u nobody -- " : "";
    if (::getuid() == 0) run_shell("chown nobody '" + root_.string() + "'");
    std::string log = (root_ / "log").string();
    if (run_shell(as_user_ + kPgBin + "initdb -A trust -U postgres -D '" + data_.string() + "' >'" + log + "' 2>&1") !=
        0) {
        error_ = "initdb failed";
        return;
    }
    if (!start()) {
        error_ = "PostgreSQL did not start";
        return;
    }
    uri_ = "postgresql:///postgres?host=" + root_.string() + "&port=5432&user=postgres";
}

bool PostgresServer::start() {
    // The server's own log file: the user it runs as must be able to write it.
    return run_shell(as_user_ + kPgBin + "pg_ctl -w -t 60 -D '" + data_.string() + "' -l '" +
                     (root_ / "server.log").string() + "' -o \"-k '" + root_.string() +
                     "' -c listen_addresses='' -p 5432 -c fsync=on\" start >/dev/null 2>&1") == 0;
}

bool PostgresServer::stop() {
    return run_shell(as_user_ + kPgBin + "pg_ctl -w -t 60 -m fast -D '" + data_.string() + "' stop >/dev/null 2>&1") ==
           0;
}

PostgresServer::~PostgresServer() {
    if (!uri_.empty())
        run_shell(as_user_ + kPgBin + "pg_ctl -w -t 60 -m immediate -D '" + data_.string() + "' stop >/dev/null 2>&1");
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

std::string engine_database(const std::string& engine, const std::filesystem::path& sqlite_file,
                            std::unique_ptr<PostgresServer>& postgres) {
    if (engine != "postgresql") return "sqlite:" + sqlite_file.string();
    postgres = std::make_unique<PostgresServer>();
    return postgres->started() ? postgres->uri() : std::string();
}

}  // namespace trelvik::testing
