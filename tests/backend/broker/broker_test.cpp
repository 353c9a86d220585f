// The broker's grants and held proposals on a fake clock.
#include "backend/broker/broker.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trelvik::backend {
namespace {

class BrokerState : public ::testing::Test {
protected:
    BrokerState()
        : broker_(BrokerOptions{"/run/user/1000", "/usr/bin/Trelvik.Backend", "/data", [this] { return now_; }}) {}

    IssuedGrant issue(std::int64_t minutes = 1, std::stop_token session = {}) {
        return broker_.issue("Codex", std::string("srv-1"), minutes, {"diagnostics", "write"}, std::move(session));
    }
    std::string held(const Grant& grant) {
        return broker_.hold(grant, Proposal{"host: „a“ → „b“", Json::object(), grant.server_id});
    }
    std::string reason_for(const std::string& grant_id) {
        std::string reason;
        EXPECT_FALSE(broker_.alive(grant_id, &reason));
        return reason;
    }

    std::int64_t now_ = 1'000;
    Broker broker_;
};

TEST_F(BrokerState, AGrantLivesUntilTheSecondItExpires) {
    IssuedGrant g = issue(1);
    EXPECT_EQ(g.grant.expires, 1'060);
    now_ = 1'059;
    EXPECT_TRUE(broker_.alive(g.grant.id));
    EXPECT_EQ(broker_.status_json()["grants"].size(), 1u);
    now_ = 1'060;
    EXPECT_TRUE(broker_.status_json()["grants"].empty());
    EXPECT_EQ(reason_for(g.grant.id), kGrantExpiredText);
    EXPECT_FALSE(broker_.authenticate(g.token.view()));
}

TEST_F(BrokerState, OnlyTheTokenOfALiveGrantAuthenticates) {
    IssuedGrant a = issue(), b = issue();
    EXPECT_EQ(a.token.size(), 64u);
    EXPECT_NE(a.token.view(), b.token.view());
    EXPECT_EQ(broker_.authenticate(a.token.view())->id, a.grant.id);
    EXPECT_EQ(broker_.authenticate(b.token.view())->id, b.grant.id);
    for (std::string wrong : {std::string(), std::string(a.token.view()).substr(0, 63), std::string(64, '0')})
        EXPECT_FALSE(broker_.authenticate(wrong)) << wrong;
    EXPECT_TRUE(broker_.revoke(Json(a.grant.id)));
    EXPECT_FALSE(broker_.authenticate(a.token.view()));
    EXPECT_EQ(reason_for(a.grant.id), kGrantRevokedText);
    EXPECT_FALSE(broker_.revoke(Json(a.grant.id)));
    // The status tells the page what it lists, never the token.
    std::string status = dump(broker_.status_json());
    EXPECT_EQ(status.find(std::string(b.token.view())), std::string::npos);
    EXPECT_NE(status.find(b.grant.id), std::string::npos);
}

TEST_F(BrokerState, TheLockOfItsSessionEndsAGrantAtOnce) {
    std::stop_source session;
    IssuedGrant g = issue(15, session.get_token());
    std::string pending = held(g.grant);
    session.request_stop();
    EXPECT_TRUE(broker_.status_json()["grants"].empty());
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    auto [decision, message] = broker_.wait(pending, [] { return false; });
    EXPECT_EQ(decision, Decision::Ended);
    EXPECT_EQ(message, kGrantLockedText);
    EXPECT_EQ(reason_for(g.grant.id), kGrantLockedText);
}

TEST_F(BrokerState, AHeldProposalIsListedUntilAnsweredAndExpiresWithItsGrant) {
    IssuedGrant g = issue(1);
    std::string id = held(g.grant);
    Json listed = broker_.status_json()["pending"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["kind"], "catalog");
    EXPECT_EQ(listed[0]["label"], "Codex");
    EXPECT_EQ(listed[0]["expires"], 1'060);
    EXPECT_EQ(listed[0]["serverId"], "srv-1");

    auto taken = broker_.take(Json(id));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(broker_.take(Json(id)));  // answered once
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    std::thread answer([&] { broker_.decide(id, Decision::Applied); });
    EXPECT_EQ(broker_.wait(id, [] { return false; }).first, Decision::Applied);
    answer.join();

    std::string late = held(g.grant);
    now_ = 1'060;
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    EXPECT_FALSE(broker_.take(Json(late)));
    auto [decision, message] = broker_.wait(late, [] { return false; });
    EXPECT_EQ(decision, Decision::Ended);
    EXPECT_EQ(message, kGrantExpiredText);
}

TEST_F(BrokerState, AStoreSwitchEndsEveryGrantAndAClientThatLeftWithdrawsItsProposal) {
    IssuedGrant a = issue(15), b = issue(15);
    std::string left = held(a.grant);
    EXPECT_EQ(broker_.wait(left, [] { return true; }).first, Decision::Ended);
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    std::string waiting = held(b.grant);
    broker_.end_all(kGrantSwitchedText);
    EXPECT_EQ(broker_.wait(waiting, [] { return false; }),
              std::make_pair(Decision::Ended, std::string(kGrantSwitchedText)));
    EXPECT_TRUE(broker_.status_json()["grants"].empty());
}

TEST_F(BrokerState, TheConfigurationStartsThisProgramWithTheTokenInItsEnvironment) {
    IssuedGrant g = issue();
    Json c = broker_.client_configuration(g, "Web 01 (Prod)");
    ASSERT_TRUE(c["mcpServers"].contains("trelvik-web-01-prod")) << dump(c);
    Json entry = c["mcpServers"]["trelvik-web-01-prod"];
    EXPECT_EQ(entry["command"], "/usr/bin/Trelvik.Backend");
    EXPECT_EQ(entry["args"], Json({"--mcp", "--socket", broker_.socket_path().string()}));
    EXPECT_EQ(entry["env"]["TRELVIK_MCP_TOKEN"], std::string(g.token.view()));
    EXPECT_TRUE(broker_.socket_path().string().starts_with("/run/user/1000/trelvik-pro/broker-"));
    EXPECT_TRUE(broker_.client_configuration(g, "äöü")["mcpServers"].contains("trelvik-pro"));
}

}  // namespace
}  // namespace trelvik::backend
