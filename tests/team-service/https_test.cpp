// The service over HTTPS with its own certificate, and its refusal of plain HTTP
// beyond this device.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/backend/support/backend_client.hpp"
#include "tests/team-service/support/service_process.hpp"

namespace trelvik::testing {
namespace {

TEST(TeamServiceHttps, ABackendCreatesAndOpensAStoreOverHttpsWithThePrivateAuthority) {
    TempDir dir;
    auto cert = dir.path() / "service.crt", key = dir.path() / "service.key";
    // The certificate is self-signed, so the same file can serve as the service's certificate and
    // as the authority a client trusts. It names the IP address as subjectAltName because clients
    // connect by address and check it against that entry. -nodes leaves the key without a
    // passphrase, so nothing has to be typed in when it is read.
    ASSERT_EQ(test::run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                 "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", cert.string()})
                  .exit_code,
              0);
    ServiceProcess service({"sqlite:" + (dir.path() / "team.db").string(),
                            "team-bootstrap-0123456789",
                            {"--cert", cert.string(), "--key", key.string()}});
    ASSERT_TRUE(service.started()) << service.error();
    ASSERT_EQ(service.address().rfind("https://", 0), 0u) << service.address();

    std::filesystem::create_directories(dir.path() / "a");
    // The only backend that is told of the authority; the second one below runs without this
    // setting.
    BackendProcess trusting({dir.path() / "a", {{"TRELVIK_TEAM_CA_FILE", cert.string()}}});
    create_store(trusting);
    // Has to come before team-create, which refers to the prepared profile by its id.
    json profile = trusting.result("team-prepare");
    json create{{"profileId", profile["id"]},
                {"address", service.address()},
                {"name", "Betrieb"},
                {"memberName", "Anna"},
                {"bootstrap", "team-bootstrap-0123456789"},
                {"shareLocal", false},
                {"confirmed", true}};
    trusting.result("team-create", create);
    // Asking with offline false makes the backend reach the service again, so "online" shows that
    // the connection works beyond the create call.
    json state = trusting.result("team-select", {{"id", profile["id"]}, {"offline", false}});
    EXPECT_EQ(state["context"]["connection"], "online");

    // Without the authority the certificate is not trusted and nothing is sent.
    std::filesystem::create_directories(dir.path() / "b");
    // A directory of its own keeps this backend from finding anything the first one stored.
    BackendProcess other({dir.path() / "b"});
    create_store(other);
    json second = other.result("team-prepare");
    // The rest of the request stays as it was when it succeeded, so the failure comes from the
    // missing trust and not from the input.
    create["profileId"] = second["id"];
    EXPECT_NE(other.error("team-create", create).find("nicht erreichbar"), std::string::npos);
}

TEST(TeamServiceHttps, PlainHttpIsRefusedBeyondThisDevice) {
    TempDir dir;
    ServiceProcess service({"sqlite:" + (dir.path() / "team.db").string(), "team-bootstrap-0123456789", {}, "0.0.0.0"});
    EXPECT_FALSE(service.started());
    EXPECT_NE(service.error().find("HTTPS erforderlich"), std::string::npos) << service.error();

    std::filesystem::create_directories(dir.path() / "a");
    BackendProcess backend({dir.path() / "a"});
    create_store(backend);
    json profile = backend.result("team-prepare");
    // The backend applies the same rule on its side. The exact text is compared below, since a
    // failed connection would give an error as well, but a different one.
    std::string refused = backend.error("team-create", {{"profileId", profile["id"]},
                                                        {"address", "http://team.example.org:8480"},
                                                        {"name", "B"},
                                                        {"memberName", "A"},
                                                        {"bootstrap", "x"},
                                                        {"shareLocal", false},
                                                        {"confirmed", true}});
    EXPECT_EQ(refused, "Außerhalb dieses Geräts ist HTTPS erforderlich.");
}

TEST(TeamServiceStart, TheFirstStartNeedsABootstrapKey) {
    TempDir dir;
    // The database is new, which matters: one that already holds a key from an earlier start does
    // not need it again.
    ServiceProcess service({"sqlite:" + (dir.path() / "team.db").string(), ""});
    EXPECT_FALSE(service.started());
    EXPECT_NE(service.error().find("Initialisierungsschlüssel"), std::string::npos) << service.error();
}

}  // namespace
}  // namespace trelvik::testing
