/*
 * Drives the AI grants page through the dialog fixture and checks what it shows and what it sends.
 * SetUp seeds two grants and two log entries, in each pair one tied to server s1 and one to no
 * server. A test then opens a view with server_tab or all_grants, looks widgets up by role and
 * label, and clicks. Forms are read back from app->dialogs, requests from the log. A test that
 * wants other data changes the state before it opens the view.
 */
#include "grants/ai_grants_page.hpp"

#include "../shell/dialog_test_support.hpp"

namespace trelvik::testing {
namespace {

// Expiry times are set relative to this instant, so the texts can be exact: 125 seconds left reads
// "2:05", 600 reads "10:00".
constexpr std::int64_t kNow = 1'700'000'000;

class AiGrantsPage : public DialogFixture {
protected:
    // The base SetUp has to run first, because the seeding writes into app.
    void SetUp() override {
        DialogFixture::SetUp();
        // g2 has no serverId, which is what makes the page label it "Bestandsverwaltung" instead
        // of a server name and keep it off the server tab.
        app->status["broker"]["grants"] = json::array({
            {{"id", "g1"},
             {"label", "Codex"},
             {"serverId", "s1"},
             {"expires", kNow + 125},
             {"scopes", {"diagnostics"}}},
            {{"id", "g2"}, {"label", "Claude Code"}, {"expires", kNow + 600}, {"scopes", {"catalog"}}},
        });
        edit_state(*app, [](json& s) {
            s["audit"] = json::array({
                {{"at", "2026-12-17 10:00:00"},
                 {"client", "Codex"},
                 {"serverId", "s1"},
                 {"action", "server_facts"},
                 {"result", "ok"}},
                {{"at", "2026-12-17 10:01:00"},
                 {"client", "Claude Code"},
                 {"action", "list_servers"},
                 {"result", "ok"}},
            });
        });
    }
    void server_tab() {
        app->nav.open_for_server("s1", Page::AiGrants);
        show();
    }
    void all_grants() {
        app->nav.open(Page::AllAiGrants);
        show();
    }
    // One row of an expectation table; shown = false asserts that the widget is absent.
    struct Widget {
        const char* role;
        const char* label;
        bool shown;
    };
    static void expect_widgets(std::initializer_list<Widget> widgets) {
        for (const Widget& widget : widgets)
            EXPECT_EQ(shown(widget.role, widget.label), widget.shown) << widget.role << " " << widget.label;
    }
    // Finds a button by id, since the label alone does not say which grant it belongs to. The node
    // is returned as a copy, so it can be pressed again whatever happens to the tree.
    static std::optional<AccessNode> node_with_id(const std::string& id) {
        for (const AccessNode& node : access_tree().nodes())
            if (node.id == id) return node;
        return std::nullopt;
    }
    // The page keeps the status fresh itself; these tests look at the clicks only.
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const BackendRequest& request : log->sent)
            if (request.method != "status" && request.method != "activity") out.push_back(request.method);
        return out;
    }
};

TEST_F(AiGrantsPage, ServerTabListsOnlyItsGrantsAndLog) {
    server_tab();
    expect_widgets({
        {"heading", "KI-Freigaben", true},
        {"button", "Für KI freigeben", true},
        {"button", "Bestandsverwaltung per MCP freigeben", false},
        {"text", "Codex", true},
        {"text", "alpha · noch 2:05 min", true},
        {"text", "Diagnose", true},
        {"text", "Claude Code", false},
        {"text", "Bestandsverwaltung · noch 10:00 min", false},
        {"text", "2026-12-17 10:00:00", true},
        {"text", "Codex · alpha  server_facts  ok", true},
        {"text", "Claude Code · Bestandsverwaltung  list_servers  ok", false},
        {"button", "Protokoll exportieren", true},
    });

    click("button", "Für KI freigeben");
    // ASSERT, not EXPECT: the next lines dereference form.
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "grant");
    EXPECT_EQ(app->dialogs.form->params, json({{"serverId", "s1"}}));
    EXPECT_TRUE(shown("heading", "KI-Zugriff freigeben"));
}

TEST_F(AiGrantsPage, AllGrantsShowsTheInventoryGrantAndOpensItsForm) {
    all_grants();
    expect_widgets({
        {"heading", "KI-Freigaben", true},
        {"button", "Für KI freigeben", false},
        {"text", "alpha · noch 2:05 min", true},
        {"text", "Bestandsverwaltung · noch 10:00 min", true},
        {"text", "Claude Code · Bestandsverwaltung  list_servers  ok", true},
    });
    click("button", "Bestandsverwaltung per MCP freigeben");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "grant-catalog");
    EXPECT_TRUE(shown("heading", "Bestandsverwaltung per MCP freigeben"));
}

TEST_F(AiGrantsPage, TestAndRevokeGoOutAtOnceForTheirGrantOnly) {
    all_grants();
    const std::optional<AccessNode> revoke = node_with_id("revoke-g2");
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->label, "Widerrufen");
    // Both presses use the same copied node, and the exact list below then proves that only one
    // request went out.
    press_at(*revoke);
    press_at(*revoke);  // a second click while the first is in flight sends nothing
    EXPECT_EQ(methods(), std::vector<std::string>{"revoke"});
    EXPECT_EQ(sent("revoke")->args, json({{"id", "g2"}}));
    EXPECT_FALSE(app->dialogs.form);                                    // no confirmation step
    EXPECT_TRUE(shown("text", "Bestandsverwaltung · noch 10:00 min"));  // gone only with the next status

    // The other grant is pressed while the revoke of g2 is still unanswered, so a pending request
    // for one must not block the other.
    const std::optional<AccessNode> test = node_with_id("test-g1");
    ASSERT_TRUE(test);
    press_at(*test);
    EXPECT_EQ(sent("mcp-test")->args, json({{"id", "g1"}}));
}

TEST_F(AiGrantsPage, WithoutGrantsOrLogOnlyTheFixedPartsShow) {
    // Removes the keys altogether instead of leaving empty arrays, so the page has to cope with
    // missing data.
    app->status["broker"] = json::object();
    edit_state(*app, [&](json& s) { s.erase("audit"); });
    all_grants();
    expect_widgets({
        {"heading", "Zugriffsprotokoll", true},
        {"button", "Protokoll exportieren", true},
        {"button", "Widerrufen", false},
        {"button", "MCP-Verbindung testen", false},
    });
}

}  // namespace
}  // namespace trelvik::testing
