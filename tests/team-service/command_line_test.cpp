// The service's command line: each refused form ends with the usage lines before the
// database is opened.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace trelvik::test {
namespace {

TEST(TeamServiceCommandLine, RefusesWhatItDoesNotTakeBeforeOpeningTheDatabase) {
    TempDir dir;
    // The file lies in a fresh folder and nothing here creates it, so its presence later would
    // mean that the service had opened the database.
    const std::string db = "sqlite:" + (dir.path() / "team.db").string();
    const std::string exe = built_program("trelvik-team-service");
    const std::vector<std::vector<std::string>> refused = {
        {"--database"},
        {"--database", db, "--listen"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:port"},
        {"--database", db, "extra"},
        {"extra", "value"},
        {"--other", "value"},
        {"-d", db},
        {"--database", db, "--"},
        {"--", "--database", db},
    };
    for (const auto& args : refused) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        // A form wrongly accepted would leave the service running; run_process kills it after 60
        // seconds and the exit code is then -1, not 2.
        const ProcessResult result = run_process(argv);
        EXPECT_EQ(result.exit_code, 2) << args.front() << " " << args.size();
        // rfind from position 0 matches only at the start, so the usage text must come before
        // anything else on standard error.
        EXPECT_EQ(result.err.rfind("Aufruf: trelvik-team-service", 0), 0u) << result.err;
    }
    // Checked here, it covers the refused forms above but not the two runs below.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "team.db"));

    const ProcessResult half_tls = run_process({exe, "--database", db, "--cert", "server.crt"});
    EXPECT_EQ(half_tls.exit_code, 2);
    EXPECT_EQ(half_tls.err, "trelvik-team-service: --cert und --key gehören zusammen.\n");
    // [::] listens on every interface, and no certificate is given.
    const ProcessResult open_http = run_process({exe, "--database", db, "--listen", "[::]:8480"});
    EXPECT_EQ(open_http.exit_code, 2);
    EXPECT_NE(open_http.err.find("HTTPS erforderlich"), std::string::npos) << open_http.err;
}

}  // namespace
}  // namespace trelvik::test
