// Two real backends talk to the service rules through an HTTP server of the test's
// own, which keeps every request body and runs on a clock the test moves: what goes
// over the wire, and an invitation that ran out before it was used.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "team-service/service.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/team-service/support/team_store.hpp"

namespace trelvik::testing {
namespace {

std::vector<std::string> path_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The service rules behind a loopback HTTP server that records each body it receives.
class RecordingService {
public:
    explicit RecordingService(const std::filesystem::path& database)
        : pool_("sqlite:" + database.string()),
          service_(pool_, std::string(kServiceBootstrap), team::ServiceOptions{[this] { return clock_.load(); }}) {
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                bodies_.push_back(req.body);
            }
            team::ServiceRequest request;
            request.verb = req.method;
            request.path = path_parts(req.path);
            if (!req.body.empty()) request.body = json::parse(req.body, nullptr, false);
            const std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) == 0) request.bearer = auth.substr(7);
            if (req.has_param("known")) request.known = std::stoll(req.get_param_value("known"));
            const team::ServiceResponse out = service_.handle(request);
            res.status = out.status;
            res.set_content(out.body.dump(), "application/json");
        };
        server_.Get("/v1/.*", route);
        server_.Post("/v1/.*", route);
        server_.Put("/v1/.*", route);
        server_.Delete("/v1/.*", route);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens once bound: early requests wait in its queue.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~RecordingService() {
        server_.stop();
        thread_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void advance(std::int64_t seconds) { clock_ += seconds; }
    std::string all_bodies() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string joined;
        for (const auto& body : bodies_) joined += body + "\n";
        return joined;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_.size();
    }

private:
    std::atomic<std::int64_t> clock_{1'800'000'000};
    team::DbPool pool_;
    team::TeamService service_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> bodies_;
};

class WireTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"a", "b"}) std::filesystem::create_directories(dir.path() / sub);
        service = std::make_unique<RecordingService>(dir.path() / "team.db");
        a = std::make_unique<BackendProcess>(BackendOptions{dir.path() / "a", {{"TRELVIK_TEAM_POLL_SECONDS", "0"}}});
        b = std::make_unique<BackendProcess>(BackendOptions{dir.path() / "b", {{"TRELVIK_TEAM_POLL_SECONDS", "0"}}});
        create_store(*a);
        create_store(*b);
    }
    TempDir dir;
    std::unique_ptr<RecordingService> service;
    std::unique_ptr<BackendProcess> a, b;
};

TEST_F(WireTest, RequestBodiesCarryNoServerNameAddressOrSecret) {
    // Local data copied into the shared store travels too: it must be sealed as well.
    a->result(
        "save-server",
        stamped(*a, {{"server",
                      {{"name", "Orion-Kassensystem"}, {"host", "10.99.88.77"}, {"protocol", "SSH"}, {"port", 22}}}}));
    json state = create_and_open_store(*a, service->address(), /*share_local=*/true).state;
    std::string server_id;
    for (const auto& s : state["servers"])
        if (s.value("name", "") == "Orion-Kassensystem") server_id = s["id"];
    ASSERT_FALSE(server_id.empty());
    a->result(
        "save-server",
        stamped(*a, {{"server",
                      {{"name", "Vega-Datenbank"}, {"host", "10.11.12.13"}, {"protocol", "SSH"}, {"port", 22}}}}));
    a->result("save-credential", stamped(*a, {{"credential",
                                               {{"name", "root-Zugang"},
                                                {"kind", "password"},
                                                {"serverId", server_id},
                                                {"username", "betriebsadmin"},
                                                {"secret", "Sehr-Geheim-4711!"}}}}));
    ASSERT_GE(service->count(), 4u);
    const std::string wire = service->all_bodies();
    EXPECT_NE(wire.find("Betrieb"), std::string::npos);  // the store's name is the service's to know
    for (const char* plain : {"Orion-Kassensystem", "10.99.88.77", "Vega-Datenbank", "10.11.12.13", "root-Zugang",
                              "betriebsadmin", "Sehr-Geheim-4711!"})
        EXPECT_EQ(wire.find(plain), std::string::npos) << plain;
}

TEST_F(WireTest, AnInvitationThatRanOutIsRefusedInGerman) {
    create_and_open_store(*a, service->address());
    json profile = b->result("team-prepare");
    json state = a->result("team-invite", stamped(*a, {{"name", "Bruno"},
                                                       {"recipient", profile["recipient"]},
                                                       {"role", "editor"},
                                                       {"hours", 1},
                                                       {"confirmed", true}}));
    ASSERT_EQ(state["context"]["invitations"].size(), 1u);
    const std::string code = a->result("team-invitation-code", {{"id", state["context"]["invitations"][0]["id"]}});
    service->advance(3601);
    const std::string refused =
        b->error("team-join", {{"profileId", profile["id"]}, {"invitation", code}, {"confirmed", true}});
    EXPECT_NE(refused.find("Diese Einladung ist abgelaufen. Bitte um eine neue Einladung."), std::string::npos)
        << refused;
    json after = b->result("snapshot");
    for (const auto& p : after["context"]["profiles"])
        if (p["id"] == profile["id"]) {
            EXPECT_NE(p["joined"], true);
        }
}

}  // namespace
}  // namespace trelvik::testing
