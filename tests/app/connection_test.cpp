/*
 * Tests the request bookkeeping on its own, without the App: which methods are waiting, which
 * generation a request belongs to, and when the timed requests are due. A method is blocked from
 * send() until answered() or expect_new_state() frees it, and the latter also starts a new
 * generation. Requests go into a plain vector through a link that never answers.
 */
#include "app/connection.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using std::chrono::milliseconds;

// Keeps a pointer to the caller's vector without owning it, so the vector must outlive the link.
// The test below declares it before the Connection for that reason.
class RecordingLink final : public BackendConnection {
public:
    std::vector<BackendRequest>* sent;
    explicit RecordingLink(std::vector<BackendRequest>* log) : sent(log) {}
    void send(BackendRequest request) override { sent->push_back(std::move(request)); }
    std::vector<BackendEvent> drain_events() override { return {}; }
};

TEST(Connection, OneRequestPerMethodUntilItsAnswerAndRepliesOfTheOldStoreAreTold) {
    std::vector<BackendRequest> sent;
    Connection conn;
    conn.bridge = std::make_unique<RecordingLink>(&sent);

    EXPECT_TRUE(conn.send("snapshot", trelvik::Json::object(), 4));
    // The second request is refused, not queued: the log still holds one entry, and its arguments
    // are lost unless the caller asks again.
    EXPECT_FALSE(conn.send("snapshot", {{"again", true}}, std::nullopt));
    EXPECT_TRUE(conn.waiting_for("snapshot"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].route.generation, 0u);
    EXPECT_EQ(sent[0].route.request_id, 4u);

    conn.answered("snapshot");
    EXPECT_FALSE(conn.waiting_for("snapshot"));
    EXPECT_TRUE(conn.send("snapshot", trelvik::Json::object(), std::nullopt));

    conn.workspace_switching = true;
    conn.expect_new_state();
    EXPECT_FALSE(conn.waiting_for("snapshot"));  // the old store's answer no longer counts
    EXPECT_TRUE(conn.changing_workspace());      // until its state arrives
    EXPECT_FALSE(conn.workspace_switching);
    EXPECT_TRUE(conn.send("snapshot", trelvik::Json::object(), std::nullopt));
    EXPECT_EQ(sent.back().route.generation, 1u);
}

// A refused send must not mark the method as waiting, since no answer would ever come to free it.
TEST(Connection, WithoutABackendNothingWaits) {
    Connection conn;
    EXPECT_FALSE(conn.send("status", trelvik::Json::object(), std::nullopt));
    EXPECT_FALSE(conn.waiting_for("status"));
}

// Both timers follow the same rule, so a member pointer runs them through the same steps. At
// exactly 2000 ms status is not due; at 2001 ms it is.
TEST(Connection, TimedRequestsAreDueStrictlyAfterTheirInterval) {
    struct Case {
        bool (Connection::*due)(Instant);
        milliseconds interval;
    };
    for (const Case& c :
         {Case{&Connection::status_due, milliseconds(2000)}, Case{&Connection::activity_due, milliseconds(5000)}}) {
        Connection conn;
        const Instant start{std::chrono::hours(1)};
        conn.last_status_at = conn.last_activity_at = start;
        EXPECT_FALSE((conn.*c.due)(start + c.interval));
        EXPECT_TRUE((conn.*c.due)(start + c.interval + milliseconds(1)));
        // The true result above moved the stamp to that moment, so only 1 ms has passed here.
        // Calling a due function is therefore not a mere query.
        EXPECT_FALSE((conn.*c.due)(start + c.interval + milliseconds(2)));  // stamped
        EXPECT_FALSE((conn.*c.due)(start - std::chrono::hours(1)));         // a clock going back waits
    }
}

}  // namespace
}  // namespace trelvik
