// The broker's grants and held proposals on a fake clock.
#include "backend/broker/broker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace trelvik::backend {
namespace {

// These tests drive one Broker directly on a clock that stands still until a test sets now_. A
// proposal passes through open(), which reserves a place and an id, and hold(), which hands over
// its content and the callback for the client. From there it ends in one of three ways: take()
// followed by decide(), withdraw(), or the end of its grant. The callback writes into a shared
// Heard, so a test can see both what the client was told and how often.
class BrokerState : public ::testing::Test {
protected:
    BrokerState()
        : broker_(BrokerOptions{"/run/user/1000", "/usr/bin/Trelvik.Backend", "/data", [this] { return now_; }}) {}

    // A default stop_token belongs to no stop source and so never reports a stop: such a grant
    // ends by its time, a revoke or end_all(), not by a session. With the clock at 1'000 and one
    // minute the grant expires at 1'060.
    IssuedGrant issue(std::int64_t minutes = 1, std::stop_token session = {}) {
        return broker_.issue("Codex", std::string("srv-1"), minutes, {"diagnostics", "write"}, std::move(session));
    }
    // What the client of one proposal heard.
    struct Heard {
        // Counted because a client must hear one answer at most. Ended is also the start value of
        // decision, so a check for Ended proves something only together with times == 1.
        int times = 0;
        Decision decision = Decision::Ended;
        std::string message;
    };
    // The default Heard is made anew for each call, so two proposals never share a counter by
    // accident. The callback holds its own reference, which keeps the Heard valid even when the
    // caller has dropped it.
    std::string held(const Grant& grant, std::shared_ptr<Heard> heard = std::make_shared<Heard>(),
                     std::string command = "host: „a“ → „b“") {
        std::string id;
        bool ended = false;
        // open() returns the text of a refusal, so an empty result means that the place was
        // granted and id is filled.
        EXPECT_FALSE(broker_.open(grant, id, ended));
        broker_.hold(id, Proposal{std::move(command), Json::object(), grant.server_id},
                     [heard](Decision d, std::string m) {
                         ++heard->times;
                         heard->decision = d;
                         heard->message = std::move(m);
                     });
        return id;
    }
    // Works for ended grants only: a grant that is still alive fails the test here.
    std::string reason_for(const std::string& grant_id) {
        std::string reason;
        EXPECT_FALSE(broker_.alive(grant_id, &reason));
        return reason;
    }

    // Must stay declared before broker_: members are initialised in this order, and the broker's
    // clock reads now_.
    std::int64_t now_ = 1'000;
    Broker broker_;
};

TEST_F(BrokerState, AGrantLivesUntilTheSecondItExpires) {
    IssuedGrant g = issue(1);
    EXPECT_EQ(g.grant.expires, 1'060);
    // The limit is exclusive: at 1'059 the grant still works, at 1'060 it is over.
    now_ = 1'059;
    EXPECT_TRUE(broker_.alive(g.grant.id));
    EXPECT_EQ(broker_.status_json()["grants"].size(), 1u);
    now_ = 1'060;
    // Asking for the status is enough to drop the expired grant from the list; no prune() is
    // needed. The reason stays known afterwards.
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
    // A token cut to 63 of its 64 characters must fail just as a wrong one of full length does; a
    // matching beginning counts for nothing.
    for (std::string wrong : {std::string(), std::string(a.token.view()).substr(0, 63), std::string(64, '0')})
        EXPECT_FALSE(broker_.authenticate(wrong)) << wrong;
    EXPECT_TRUE(broker_.revoke(Json(a.grant.id)));
    EXPECT_FALSE(broker_.authenticate(a.token.view()));
    EXPECT_EQ(reason_for(a.grant.id), kGrantRevokedText);
    EXPECT_FALSE(broker_.revoke(Json(a.grant.id)));
    // The status tells the page what it lists, never the token.
    std::string status = dump(broker_.status_json());
    // Checked with b, because a is revoked and no longer listed: only a grant in the status could
    // carry its token there.
    EXPECT_EQ(status.find(std::string(b.token.view())), std::string::npos);
    EXPECT_NE(status.find(b.grant.id), std::string::npos);
}

TEST_F(BrokerState, TheLockOfItsSessionEndsAGrantAtOnce) {
    std::stop_source session;
    // Fifteen minutes on a clock that does not move, so that only the stop of the session can end
    // this grant.
    IssuedGrant g = issue(15, session.get_token());
    auto heard = std::make_shared<Heard>();
    held(g.grant, heard);
    session.request_stop();
    EXPECT_TRUE(broker_.status_json()["grants"].empty());
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    // Status and prune() have both looked at the ended grant by now, and the client must still
    // have heard it only once.
    broker_.prune();
    EXPECT_EQ(heard->times, 1);
    EXPECT_EQ(heard->decision, Decision::Ended);
    EXPECT_EQ(heard->message, kGrantLockedText);
    EXPECT_EQ(reason_for(g.grant.id), kGrantLockedText);
}

TEST_F(BrokerState, AHeldProposalIsListedUntilAnsweredAndExpiresWithItsGrant) {
    IssuedGrant g = issue(1);
    auto heard = std::make_shared<Heard>();
    std::string id = held(g.grant, heard);
    Json listed = broker_.status_json()["pending"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["kind"], "catalog");
    EXPECT_EQ(listed[0]["label"], "Codex");
    EXPECT_EQ(listed[0]["expires"], 1'060);
    EXPECT_EQ(listed[0]["serverId"], "srv-1");

    // take() claims the proposal and removes it from the list but tells the client nothing; the
    // answer goes out with decide().
    auto taken = broker_.take(Json(id));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(broker_.take(Json(id)));  // answered once
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    EXPECT_EQ(heard->times, 0);
    broker_.decide(id, Decision::Applied);
    // The second decision is dropped: the client keeps the first one, Applied.
    broker_.decide(id, Decision::Refused);
    EXPECT_EQ(heard->times, 1);
    EXPECT_EQ(heard->decision, Decision::Applied);

    auto late = std::make_shared<Heard>();
    std::string late_id = held(g.grant, late);
    now_ = 1'060;
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    EXPECT_FALSE(broker_.take(Json(late_id)));
    EXPECT_EQ(late->times, 1);
    EXPECT_EQ(late->decision, Decision::Ended);
    EXPECT_EQ(late->message, kGrantExpiredText);
}

TEST_F(BrokerState, AStoreSwitchEndsEveryGrantAndAClientThatLeftWithdrawsItsProposal) {
    IssuedGrant a = issue(15), b = issue(15);
    auto gone = std::make_shared<Heard>();
    std::string left = held(a.grant, gone);
    // The client is gone, so withdrawing calls nobody back. The count is checked again after
    // end_all(), which must not reach this proposal either.
    EXPECT_TRUE(broker_.withdraw(left));
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    auto waiting = std::make_shared<Heard>();
    held(b.grant, waiting);
    broker_.end_all(kGrantSwitchedText);
    EXPECT_EQ(gone->times, 0);
    EXPECT_EQ(waiting->times, 1);
    EXPECT_EQ(waiting->message, kGrantSwitchedText);
    EXPECT_TRUE(broker_.status_json()["grants"].empty());
}

// Withdrawing and answering are decided under one lock: whichever comes first wins, and
// the user who answers a withdrawn proposal reads why nothing was saved.
TEST_F(BrokerState, AWithdrawnProposalCannotBeApprovedAndADecidedOneCannotBeWithdrawn) {
    IssuedGrant g = issue(15);
    auto heard = std::make_shared<Heard>();
    std::string withdrawn = held(g.grant, heard);
    EXPECT_TRUE(broker_.withdraw(withdrawn));
    std::string reason;
    EXPECT_FALSE(broker_.take(Json(withdrawn), &reason));
    EXPECT_EQ(reason, kWithdrawnText);
    // Deciding a withdrawn id has no effect; the callback stays unused.
    broker_.decide(withdrawn, Decision::Applied);
    EXPECT_EQ(heard->times, 0);

    // The same Heard serves all three proposals, so its count runs on: 0 after the first, 1 after
    // this one, and still 1 at the end.
    std::string decided = held(g.grant, heard);
    ASSERT_TRUE(broker_.take(Json(decided)));
    EXPECT_FALSE(broker_.withdraw(decided));
    broker_.decide(decided, Decision::Applied);
    EXPECT_EQ(heard->times, 1);
    EXPECT_EQ(heard->decision, Decision::Applied);

    // Withdrawn while the worker still prepared it: it is never listed.
    std::string id;
    bool ended = false;
    ASSERT_FALSE(broker_.open(g.grant, id, ended));
    EXPECT_TRUE(broker_.withdraw(id));
    // The id was withdrawn between open() and hold(), so hold() must discard the proposal without
    // calling back; a call would raise the count to 2.
    broker_.hold(id, Proposal{"x", Json::object(), std::nullopt}, [heard](Decision, std::string) { ++heard->times; });
    EXPECT_TRUE(broker_.status_json()["pending"].empty());
    EXPECT_EQ(heard->times, 1);
}

// A grant holds a bounded number of open proposals, counting those still being prepared;
// an answered one gives its place back. "status" lists long previews cut, and the whole
// text stays available for the approval.
TEST_F(BrokerState, AGrantHoldsABoundedNumberOfProposalsAndStatusListsTheirPreviewsCut) {
    IssuedGrant g = issue(15), other = issue(15);
    // The "ä" takes two bytes in UTF-8 and starts on the last byte that fits. A plain cut at
    // kListedPreviewBytes would split it, so the cut has to fall one byte earlier.
    const std::string long_preview = std::string(kListedPreviewBytes - 1, 'a') + "ä" + std::string(100, 'b');
    std::vector<std::string> ids;
    // Leaves exactly one place free, which the open() below takes without ever reaching hold().
    for (std::size_t i = 0; i + 1 < kMaxOpenProposals; ++i)
        ids.push_back(held(g.grant, std::make_shared<Heard>(), long_preview));
    std::string preparing;
    bool ended = false;
    ASSERT_FALSE(broker_.open(g.grant, preparing, ended));
    std::string refused_id;
    auto refused = broker_.open(g.grant, refused_id, ended);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, kTooManyProposalsText);
    // Being full is no end of the grant: ended stays false here and turns true only after the
    // revoke below.
    EXPECT_FALSE(ended);
    EXPECT_FALSE(broker_.open(other.grant, refused_id, ended)) << "another grant has places of its own";
    broker_.close(refused_id);

    ASSERT_TRUE(broker_.take(Json(ids[0])));
    broker_.decide(ids[0], Decision::Refused);
    EXPECT_FALSE(broker_.open(g.grant, refused_id, ended));

    Json listed = broker_.status_json()["pending"];
    // With a limit of 20, 19 were held and one was answered, which leaves 18. The two ids that
    // were only opened hold places but are not listed.
    ASSERT_EQ(listed.size(), kMaxOpenProposals - 2);
    const std::string shown = listed[0]["command"];
    EXPECT_LT(shown.size(), kListedPreviewBytes + 100);
    EXPECT_EQ(shown.substr(0, kListedPreviewBytes - 1), long_preview.substr(0, kListedPreviewBytes - 1));
    EXPECT_EQ(shown[kListedPreviewBytes - 1], '\n') << "cut before a character, never through one";
    EXPECT_NE(shown.find("gekürzt"), std::string::npos);
    // The size of the whole text, not of the cut one, so a reader of the list can tell how much is
    // left out.
    EXPECT_EQ(listed[0]["commandBytes"], long_preview.size());
    EXPECT_EQ(broker_.preview(Json(ids[1])), long_preview);
    EXPECT_FALSE(broker_.preview(Json(ids[0])));

    broker_.revoke(Json(g.grant.id));
    auto gone = broker_.open(g.grant, refused_id, ended);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(ended);
    EXPECT_EQ(*gone, kGrantRevokedText);
}

TEST_F(BrokerState, TheConfigurationStartsThisProgramWithTheTokenInItsEnvironment) {
    IssuedGrant g = issue();
    // The entry's name comes from the server's name in lower case, with each run of other
    // characters turned into one dash and none left at the end.
    Json c = broker_.client_configuration(g, "Web 01 (Prod)");
    ASSERT_TRUE(c["mcpServers"].contains("trelvik-web-01-prod")) << dump(c);
    Json entry = c["mcpServers"]["trelvik-web-01-prod"];
    EXPECT_EQ(entry["command"], "/usr/bin/Trelvik.Backend");
    EXPECT_EQ(entry["args"], Json({"--mcp", "--socket", broker_.socket_path().string()}));
    EXPECT_EQ(entry["env"]["TRELVIK_MCP_TOKEN"], std::string(g.token.view()));
    EXPECT_TRUE(broker_.socket_path().string().starts_with("/run/user/1000/trelvik-pro/broker-"));
    // Nothing of this name can be used in an entry name, so the plain "trelvik-pro" stands alone.
    EXPECT_TRUE(broker_.client_configuration(g, "äöü")["mcpServers"].contains("trelvik-pro"));
}

}  // namespace
}  // namespace trelvik::backend
