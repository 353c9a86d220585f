// The approval dialog's text: a proposal "status" lists cut is asked for whole once,
// while its approval is on screen, and shown whole once it came.
#include "app/approval_preview.hpp"

#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

class ApprovalPreviewTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock();
    }
};

TEST_F(ApprovalPreviewTest, ACutProposalIsAskedForWholeOnceAndShownWhole) {
    const json cut = {{"id", "a1"}, {"command", "Neue Notiz …\n… (gekürzt)"}, {"commandBytes", 70000}};
    EXPECT_EQ(approval_content(*app, cut), cut["command"]);
    ASSERT_EQ(sent_methods(), Methods{"approval-preview"});
    EXPECT_EQ(last_sent().args, json({{"id", "a1"}}));
    log->sent.clear();
    // Frames while it is on its way ask nothing more, nor does a failed answer.
    EXPECT_EQ(approval_content(*app, cut), cut["command"]);
    push_error("approval-preview", "Diese KI-Anfrage ist nicht mehr offen");
    drain();
    EXPECT_EQ(approval_content(*app, cut), cut["command"]);
    EXPECT_TRUE(log->sent.empty());

    const json other = {{"id", "a2"}, {"command", "kurz"}, {"commandBytes", 90000}};
    EXPECT_EQ(approval_content(*app, other), "kurz");
    EXPECT_EQ(take_sent(), Methods{"approval-preview"});
    push_ok("approval-preview", {{"id", "a2"}, {"command", "der ganze Vorschlag"}});
    drain();
    EXPECT_EQ(approval_content(*app, other), "der ganze Vorschlag");
    EXPECT_EQ(approval_content(*app, cut), cut["command"]) << "another approval never shows this text";

    push_ok("approve", nullptr);
    drain();
    EXPECT_FALSE(app->dialogs.approval_preview);
}

TEST_F(ApprovalPreviewTest, AProposalListedWholeIsShownAsListed) {
    const json whole = {{"id", "a1"}, {"command", "Server „web01“ ändern:\n  host: „a“ → „b“"}};
    EXPECT_EQ(approval_content(*app, whole), whole["command"]);
    EXPECT_TRUE(log->sent.empty());
}

}  // namespace
}  // namespace trelvik::testing
