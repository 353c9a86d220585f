/*
 * Checks the grant list, the access log, the two grant forms and the log export against a whole
 * App whose backend is a recorder. The list and log tests plant JSON and compare the rows made
 * from it; the others act as the user and compare the recorded request. Grants are read from
 * app->status, which a test may edit in place, while the log lies in the App's state and is
 * replaced through edit_state(). Tests that loop over cases share one App and clear its traces
 * between them.
 */
#include "app/ai_grants.hpp"

#include "app/open_form.hpp"
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

// Must equal FakeClock::unix_seconds(), since the remaining times below are counted from it.
// Advancing the fake clock does not move that value.
constexpr std::int64_t kNow = 1'700'000'000;  // the fake clock's wall time

class AiGrants : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Installs the sample store, where s1 is "alpha" and s2 is "beta", and empties the sent
        // log, so a test sees its own requests.
        unlock();
    }
    json server(const char* id) {
        for (const auto& s : app->state()["servers"])
            if (s["id"] == id) return s;
        // Null stands for the whole inventory in the calls below, so a mistyped id would widen a
        // test instead of failing it.
        return nullptr;
    }
    // One frame of the form step with a submit.
    void submit() {
        std::optional<Form> form = app->dialogs.form.take();
        // A failed ASSERT leaves submit() but not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(form);
        prepare_open_form(*app, *form);
        finish_open_form(*app, std::move(*form), {.submit_requested = true});
    }
};

TEST_F(AiGrants, GrantRowsOfAServerTabAndOfTheWholeInventory) {
    // g1 is an ordinary grant, g2 has no server and so belongs to the inventory, g3 has expired
    // and names an unknown server, and the last has a numeric id, no expiry and a text where the
    // scope list belongs.
    app->status["broker"]["grants"] = json::array({
        {{"id", "g1"},
         {"label", "Codex"},
         {"serverId", "s1"},
         {"expires", kNow + 125},
         {"scopes", {"diagnostics", "git"}}},
        {{"id", "g2"}, {"label", "Claude Code"}, {"expires", kNow + 3600}, {"scopes", {"catalog"}}},
        {{"id", "g3"}, {"label", "Codex"}, {"serverId", "removed-7"}, {"expires", kNow - 10}, {"scopes", {"write"}}},
        {{"id", 4}, {"label", "Codex"}, {"serverId", "s2"}, {"scopes", "diagnostics"}},
    });
    struct Row {
        std::string key, client, detail, scopes;
    };
    auto rows_of = [&](const json& record) {
        std::vector<Row> rows;
        for (const GrantRow& row : grant_rows(*app, record))
            rows.push_back({row.key, row.client, row.detail, row.scopes});
        return rows;
    };
    auto expect_rows = [](const std::vector<Row>& got, const std::vector<Row>& want) {
        // Stops before the loop could index past the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].key, want[i].key);
            EXPECT_EQ(got[i].client, want[i].client);
            EXPECT_EQ(got[i].detail, want[i].detail);
            EXPECT_EQ(got[i].scopes, want[i].scopes);
        }
    };
    {
        SCOPED_TRACE("everything, in the status' order");
        // 125 seconds read as 2:05 and 3600 as 60:00, since minutes do not roll over into hours.
        // An expiry in the past or a missing one reads 0:00. The unknown server shows its id as
        // its name.
        expect_rows(rows_of(nullptr),
                    {
                        {"g1", "Codex", "alpha · noch 2:05 min", "Diagnose, Git lesen"},
                        {"g2", "Claude Code", "Bestandsverwaltung · noch 60:00 min", "Bestandsverwaltung"},
                        {"g3", "Codex", "removed-7 · noch 0:00 min", "Änderungen mit Bestätigung"},
                        {"#3", "Codex", "beta · noch 0:00 min", ""},
                    });
    }
    {
        SCOPED_TRACE("a server tab: its own grants, never the inventory's");
        expect_rows(rows_of(server("s1")), {{"g1", "Codex", "alpha · noch 2:05 min", "Diagnose, Git lesen"}});
        // The key stays #3 although this is the tab's first row: it counts the position in the
        // unfiltered list, from zero.
        expect_rows(rows_of(server("s2")), {{"#3", "Codex", "beta · noch 0:00 min", ""}});
    }
    {
        SCOPED_TRACE("a server record without an id matches no grant, not even the inventory's");
        expect_rows(rows_of(json{{"name", "x"}}), {});
    }
    EXPECT_EQ(grant_rows(*app, nullptr)[3].id, json(4));  // handed back as it came

    // Anything but an array gives no rows.
    for (const json& broken : {json(nullptr), json("x"), json::object()}) {
        app->status["broker"]["grants"] = broken;
        EXPECT_TRUE(grant_rows(*app, nullptr).empty()) << broken.dump();
    }
}

TEST_F(AiGrants, AccessLogShowsTheFirstFiftyAsStoredCountedPerServerOnATab) {
    json audit = json::array();
    for (int i = 0; i < 120; ++i) {
        json entry = {{"at", "2026-12-17 10:" + std::to_string(i)},
                      {"client", "Codex"},
                      {"action", "a" + std::to_string(i)},
                      {"result", "ok"}};
        if (i % 3 != 2) entry["serverId"] = i % 3 == 0 ? "s1" : "s2";  // every third: the inventory
        audit.push_back(entry);
    }
    edit_state(*app, [&](json& s) { s["audit"] = audit; });

    const std::vector<AuditRow> all = audit_rows(*app, nullptr);
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all[0].at, "2026-12-17 10:0");
    EXPECT_EQ(all[0].text, "Codex · alpha  a0  ok");
    EXPECT_EQ(all[1].text, "Codex · beta  a1  ok");
    EXPECT_EQ(all[2].text, "Codex · Bestandsverwaltung  a2  ok");
    // 49 % 3 is 1, hence s2, "beta". The cap keeps the front of the log, entries 0 to 49.
    EXPECT_EQ(all[49].text, "Codex · beta  a49  ok");

    const std::vector<AuditRow> alpha = audit_rows(*app, server("s1"));
    ASSERT_EQ(alpha.size(), 40u);  // s1 has 40 entries of 120
    // The entries of s1 are 0, 3, 6 and so on, so its fortieth is 39 * 3 = 117. That lies beyond
    // the first fifty of the whole log: the server filter comes before the cap.
    EXPECT_EQ(alpha[39].text, "Codex · alpha  a117  ok");

    audit = json::array();
    for (int i = 0; i < 80; ++i) audit.push_back({{"serverId", "s1"}, {"action", std::to_string(i)}});
    edit_state(*app, [&](json& s) { s["audit"] = audit; });
    const std::vector<AuditRow> capped = audit_rows(*app, server("s1"));
    ASSERT_EQ(capped.size(), 50u);
    EXPECT_EQ(capped.back().text, " · alpha  49  ");  // missing members read as empty

    edit_state(*app, [&](json& s) { s["audit"] = "kaputt"; });
    EXPECT_TRUE(audit_rows(*app, nullptr).empty());
}

TEST_F(AiGrants, ServerFormSendsTheSelectedServerAndTheScopesOfTheChoice) {
    struct Case {
        const char* choice;
        json scopes;
    };
    // The choices build on each other: "write" also grants what "git" and "diagnostics" do.
    const Case cases[] = {
        {"diagnostics", {"diagnostics"}},
        {"git", {"diagnostics", "git"}},
        {"write", {"diagnostics", "git", "write"}},
    };
    // The second server is selected, so a form that simply took the first would be caught.
    app->nav.select("s2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        open_server_grant_form(*app);
        for (FormField& field : app->dialogs.form->fields) {
            if (field.key == "scope") field.value = std::string_view(c.choice);
            if (field.key == "label") field.value = std::string_view("Claude Code");
        }
        log->sent.clear();
        // The recorder never answers, so the previous case's request would still count as in
        // flight.
        app->conn.in_flight.clear();
        submit();
        ASSERT_EQ(sent_methods(), std::vector<std::string>{"grant"});
        // No write stamp and no lease: giving a grant does not change the store.
        EXPECT_EQ(last_sent().args,
                  json({{"serverId", "s2"}, {"label", "Claude Code"}, {"minutes", 15}, {"scopes", c.scopes}}));
    }
}

TEST_F(AiGrants, InventoryFormReplacesAnOpenFormAndSendsWhatWasTyped) {
    open_form("save-note");
    open_catalog_grant_form(*app);
    ASSERT_EQ(app->dialogs.form->action, "grant-catalog");
    // The second field is the duration. It is typed as text and must arrive as the number 90,
    // while the untouched label keeps its default "Codex".
    app->dialogs.form->fields[1].value = std::string_view("90");
    submit();
    ASSERT_EQ(log->sent.size(), 1u);
    EXPECT_EQ(log->sent[0].method, "grant-catalog");
    EXPECT_EQ(log->sent[0].args, json({{"label", "Codex"}, {"minutes", 90}}));
    // The form is back in its slot while the request is unanswered, and the request carries its
    // id.
    EXPECT_EQ(log->sent[0].route.request_id, app->dialogs.form->id);
}

TEST_F(AiGrants, ExportAsksForAFileAndSendsThePathWithTheServersId) {
    // Works although SetUp() already made the App, because the chooser looks up the scripted
    // dialogs at each call.
    ScriptedFileDialogs dialogs;
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        json server;
        json sent;  // null: nothing
        const char* error;
    };
    // An empty id in the request stands for the whole log, and a server id that is not a text is
    // sent the same way. The byte 0xff cannot occur in UTF-8, so that name is refused after the
    // choice and nothing is sent.
    const Case cases[] = {
        {"cancelled", std::nullopt, nullptr, nullptr, ""},
        {"whole log",
         "/home/a/zugriffsprotokoll.json",
         nullptr,
         {{"path", "/home/a/zugriffsprotokoll.json"}, {"id", ""}},
         ""},
        {"one server", "/tmp/p.json", {{"id", "s1"}}, {{"path", "/tmp/p.json"}, {"id", "s1"}}, ""},
        {"server id not a text", "/tmp/p.json", {{"id", 12}}, {{"path", "/tmp/p.json"}, {"id", ""}}, ""},
        {"name not UTF-8", std::string("/tmp/\xff.json"), nullptr, nullptr,
         "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.answer = c.answer;
        dialogs.asked.clear();
        log->sent.clear();
        app->conn.in_flight.clear();
        app->error_message.clear();
        export_audit_log(*app, c.server);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_TRUE(dialogs.asked[0].save);
        EXPECT_EQ(dialogs.asked[0].default_name, "zugriffsprotokoll.json");
        EXPECT_TRUE(dialogs.asked[0].extensions.empty());
        if (c.sent.is_null()) {
            EXPECT_TRUE(log->sent.empty());
        } else {
            ASSERT_EQ(sent_methods(), std::vector<std::string>{"export-audit"});
            EXPECT_EQ(last_sent().args, c.sent);
        }
        // Cancelling is no error and leaves the message empty; the refused name must be reported.
        EXPECT_EQ(app->error_message, c.error);
    }
}

}  // namespace
}  // namespace trelvik::testing
