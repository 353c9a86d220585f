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
const std::string kPgBin = "/usr/lib/postgresql/15/bin/";

// A PostgreSQL program run as `as_user` (a command prefix; empty: ourselves). pg_ctl
// waits a minute at most.
test::ProcessResult run_as(const std::vector<std::string>& as_user, std::vector<std::string> argv) {
    argv.insert(argv.begin(), as_user.begin(), as_user.end());
    return test::run_process(argv, {}, std::chrono::minutes(2));
}
}  // namespace

PostgresServer::PostgresServer() {
    if (!std::filesystem::exists(kPgBin + "initdb")) {
        error_ = "PostgreSQL is not installed";
        return;
    }
    data_ = root_.path() / "data";
    std::filesystem::permissions(root_.path(), std::filesystem::perms::all);
    if (::getuid() == 0) {
        as_user_ = {"runuser", "-u", "nobody", "--"};
        test::run_process({"chown", "nobody", root_.path().string()});
    }
    const test::ProcessResult initdb =
        run_as(as_user_, {kPgBin + "initdb", "-A", "trust", "-U", "postgres", "-D", data_.string()});
    if (initdb.exit_code != 0) {
        error_ = "initdb failed: " + initdb.out + initdb.err;
        return;
    }
    if (!start()) {
        error_ = "PostgreSQL did not start";
        return;
    }
    uri_ = "postgresql:///postgres?host=" + root_.path().string() + "&port=5432&user=postgres";
}

bool PostgresServer::start() {
    // The server's own log file: the user it runs as must be able to write it.
    return run_as(as_user_, {kPgBin + "pg_ctl", "-w", "-t", "60", "-D", data_.string(), "-l",
                             (root_.path() / "server.log").string(), "-o",
                             "-k '" + root_.path().string() + "' -c listen_addresses='' -p 5432 -c fsync=on", "start"})
               .exit_code == 0;
}

bool PostgresServer::stop() {
    return run_as(as_user_, {kPgBin + "pg_ctl", "-w", "-t", "60", "-m", "fast", "-D", data_.string(), "stop"})
               .exit_code == 0;
}

PostgresServer::~PostgresServer() {
    if (!uri_.empty())
        run_as(as_user_, {kPgBin + "pg_ctl", "-w", "-t", "60", "-m", "immediate", "-D", data_.string(), "stop"});
}

std::string engine_database(const std::string& engine, const std::filesystem::path& sqlite_file,
                            std::unique_ptr<PostgresServer>& postgres) {
    if (engine != "postgresql") return "sqlite:" + sqlite_file.string();
    postgres = std::make_unique<PostgresServer>();
    return postgres->started() ? postgres->uri() : std::string();
}

}  // namespace trelvik::testing
