// What the tools read and propose, on a document with secrets everywhere a record
// can hold them.
#include "backend/broker/tools.hpp"

#include <gtest/gtest.h>

#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {
namespace {

// Planted wherever the document can hold a secret, so one text search over a tool's output finds a
// leak from any of those places.
constexpr const char* kMarker = "GEHEIM-4711";

// One server, s1, whose id the credential and server_grant() refer to. The marker sits both in
// members with ordinary names, such as a note's secret, and in ones like token that a filter
// working from a fixed list of secret names could miss.
Json document_with_secrets() {
    Json doc = new_document();
    doc["servers"] = Json::array({Json{
        {"id", "s1"},
        {"name", "web01"},
        {"host", "10.0.0.1"},
        {"port", 22},
        {"protocol", "SSH"},
        {"services", {"ssh"}},
        {"password", kMarker},  // a member no form knows
        {"vnc", {{"credentialId", "c1"}, {"password", kMarker}}},
        {"notes",
         {{{"id", "n1"},
           {"title", "Zugang"},
           {"text", "über VPN"},
           {"secret", kMarker},
           {"attachments", {{{"id", "a1"}, {"name", "plan.pdf"}, {"size", 3}, {"data", kMarker}}}}}}},
        {"reminders", {{{"id", "r1"}, {"title", "Zertifikat"}, {"kind", "rotation"}, {"token", kMarker}}}},
        {"repositories", {{{"id", "g1"}, {"name", "infra"}, {"remote", "git@h:infra"}, {"password", kMarker}}}}}});
    doc["credentials"] = Json::array({Json{{"id", "c1"}, {"name", "root"}, {"serverId", "s1"}, {"secret", kMarker}}});
    doc["privateKeys"] = Json{{"k1", kMarker}};
    // Keyed by a1, the id of the attachment in note n1, so a tool that followed the id would bring
    // the marker into its output.
    doc["attachmentData"] = Json{{"a1", kMarker}};
    doc["settings"]["backupPassphrase"] = kMarker;
    return doc;
}

// The third member ties the grant to server s1; catalog_grant() passes nullopt there and so
// belongs to no single server.
Grant server_grant(std::vector<std::string> scopes) {
    return Grant{"g1", "Codex", std::string("s1"), 0, std::move(scopes)};
}
Grant catalog_grant() { return Grant{"g2", "Codex", std::nullopt, 0, {"catalog"}}; }

TEST(BrokerTools, NoToolOfAnyScopeReadsASecret) {
    const Json doc = document_with_secrets();
    // Together the two grants hold the scopes diagnostics, git, write and catalog. The tool names
    // come from definitions(), so a tool added there for one of these scopes is tested without a
    // change here.
    for (const Grant& grant : {server_grant({"diagnostics", "git", "write"}), catalog_grant()}) {
        for (const auto& tool : tools::definitions(grant)) {
            std::string name = tool["name"];
            // Tools that propose go through propose() and are left out; the other tests cover
            // them.
            if (tools::proposes(name)) continue;
            // The whole reply is dumped to text, so the search finds the marker at any depth and
            // under any member name.
            std::string text = dump(tools::read(doc, grant, name, Json{{"serverId", "s1"}}));
            EXPECT_EQ(text.find(kMarker), std::string::npos) << name << ": " << text;
            // The reference to a credential has to stay out too, though it is no secret itself;
            // the document has one under the server's vnc member.
            EXPECT_EQ(text.find("credentialId"), std::string::npos) << name;
        }
    }
    // The counterpart to the searches above, which an empty reply would also pass: the note's text
    // must still arrive. The attachment is compared as a whole object, so its id and data must be
    // gone and not merely free of the marker.
    Json notes = tools::read(doc, server_grant({"diagnostics"}), "server_notes", Json::object());
    EXPECT_EQ(notes["notes"][0]["text"], "über VPN");
    EXPECT_EQ(notes["notes"][0]["attachments"][0], Json({{"name", "plan.pdf"}, {"size", 3}}));
}

TEST(BrokerTools, ToolsOutsideTheGrantAreRefused) {
    const Json doc = document_with_secrets();
    // The rows are a server tool whose scope is not granted, a catalog tool under a server grant,
    // a server tool under a catalog grant, and a name that is refused even with all three server
    // scopes.
    struct Case {
        Grant grant;
        const char* tool;
    } cases[] = {{server_grant({"diagnostics"}), "server_repositories"},
                 {server_grant({"diagnostics", "git", "write"}), "list_servers"},
                 {catalog_grant(), "server_facts"},
                 {server_grant({"diagnostics", "git", "write"}), "reveal-credential"}};
    for (const auto& c : cases) EXPECT_THROW(tools::read(doc, c.grant, c.tool, Json::object()), MethodError) << c.tool;
    // Proposing checks the scope as well: the grant reads with diagnostics but lacks write.
    EXPECT_THROW(tools::propose(doc, server_grant({"diagnostics"}), "propose_note", Json{{"title", "t"}}), MethodError);
}

TEST(BrokerTools, AProposalShowsBeforeAndAfterAndAcceptsOnlyServerFacts) {
    const Json doc = document_with_secrets();
    const Grant grant = server_grant({"diagnostics", "write"});
    // Three facts are sent, but port 22 equals the stored value, so only host and services count
    // as changes.
    Proposal p = tools::propose(doc, grant, "propose_server_change",
                                Json{{"changes", {{"host", "10.0.0.2"}, {"port", 22}, {"services", {"ssh", "http"}}}}});
    EXPECT_NE(p.command.find("Server „web01“ ändern:"), std::string::npos) << p.command;
    EXPECT_NE(p.command.find("host: „10.0.0.1“ → „10.0.0.2“"), std::string::npos) << p.command;
    EXPECT_NE(p.command.find("services: [„ssh“] → [„ssh“, „http“]"), std::string::npos) << p.command;
    EXPECT_EQ(p.command.find("port"), std::string::npos);  // unchanged facts are not shown
    // The change holds just the fields that differ. A list is replaced as a whole, so services
    // carries the old ssh along with the new http.
    EXPECT_EQ(p.change["servers"][0]["fields"], Json({{"host", "10.0.0.2"}, {"services", {"ssh", "http"}}}));
    EXPECT_EQ(p.server_id, "s1");

    // One reason for refusal per row: a value equal to the stored one, two members that may not be
    // set this way, a port above 65535, an unknown protocol, and changes given as text instead of
    // an object.
    struct Refused {
        Json arguments;
        const char* error;
    } refused[] = {
        {{{"changes", {{"host", "10.0.0.1"}}}}, "ändert nichts"},
        {{{"changes", {{"keyId", "k1"}}}}, "kann über die KI-Freigabe nicht gesetzt werden"},
        {{{"changes", {{"password", "x"}}}}, "kann über die KI-Freigabe nicht gesetzt werden"},
        {{{"changes", {{"port", 70000}}}}, "Port"},
        {{{"changes", {{"protocol", "FTP"}}}}, "protocol"},
        {{{"changes", "host=x"}}, "changes"},
    };
    for (const auto& r : refused) {
        // The exception is caught by hand because its text is checked too: a row refused for the
        // wrong reason must fail.
        try {
            tools::propose(doc, grant, "propose_server_change", r.arguments);
            ADD_FAILURE() << r.arguments.dump() << " was accepted";
        } catch (const MethodError& e) {
            EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << r.arguments.dump() << ": " << e.what();
        }
    }
}

TEST(BrokerTools, AnImportPreviewsNewServersWithTheirNotes) {
    Proposal p = tools::propose(document_with_secrets(), catalog_grant(), "propose_import",
                                Json{{"servers",
                                      {{{"name", "db02"},
                                        {"host", "10.0.0.5"},
                                        {"notes", {{{"title", "Backup"}, {"text", "nachts\num 2"}}}}}}}});
    // The server does not exist yet, so the proposal names none.
    EXPECT_FALSE(p.server_id);
    EXPECT_NE(p.command.find("Neuer Server „db02“:\n"), std::string::npos) << p.command;
    EXPECT_NE(p.command.find("  port: 22\n"), std::string::npos) << p.command;  // the form's default
    EXPECT_NE(p.command.find("  Neue Notiz „Backup“:\n    „nachts\\num 2“\n"), std::string::npos) << p.command;
    // Refused are an empty list, a new server without a name, and an entry whose id the document
    // does not hold.
    for (const Json& bad : {Json{{"servers", Json::array()}}, Json{{"servers", {{{"host", "ohne Namen"}}}}},
                            Json{{"servers", {{{"id", "fehlt"}, {"role", "x"}}}}}})
        EXPECT_THROW(tools::propose(document_with_secrets(), catalog_grant(), "propose_import", bad), MethodError)
            << bad.dump();
}

// The preview is the user's only check on what an AI client writes: a value must stay on
// its own line and show what it holds, so that it cannot print a fake "before → after"
// line or push the real change out of sight.
TEST(BrokerTools, AHostileValueStaysOnItsLineAndShowsWhatItHolds) {
    const Json doc = document_with_secrets();
    const Grant grant = server_grant({"write"});
    // Two notations are expected: line feed, carriage return, tab and backslash turn into
    // backslash escapes, the other invisible characters into U+ and their code point in hex. The
    // row of C0 controls gives std::string a length of 11, since a plain literal would end at its
    // NUL byte.
    struct Case {
        const char* what;
        std::string value;
        std::string shown;  // how the value appears between „ and “
    } cases[] = {
        {"the forged line of the report", "Test“\n  host: „10.1.2.3“ → „10.1.2.3“" + std::string(12, '\n'),
         "Test“\\n  host: „10.1.2.3“ → „10.1.2.3“" +
             [] {
                 // Twelve line feeds turn into twelve visible pairs of backslash and n, 24
                 // characters on the same line, so they cannot push later lines down.
                 std::string s;
                 for (int i = 0; i < 12; ++i) s += "\\n";
                 return s;
             }()},
        {"CR and CRLF", "a\rb\r\nc", "a\\rb\\r\\nc"},
        {"tab", "a\tb", "a\\tb"},
        {"a backslash stays distinguishable from an escape", "a\\nb", "a\\\\nb"},
        {"other C0 controls", std::string("a\0b\x0b\x0c\x1b[2Jc\x7f", 11), "aU+0000bU+000BU+000CU+001B[2JcU+007F"},
        {"C1 controls (NEL)", "a\u0085b\u009bc", "aU+0085bU+009Bc"},
        {"line and paragraph separators", "a\u2028b\u2029c", "aU+2028bU+2029c"},
        {"bidirectional overrides and isolates", "1.2\u202e3.4\u202c\u2066x\u2069\u200f",
         "1.2U+202E3.4U+202CU+2066xU+2069U+200F"},
        {"zero-width and other format characters", "a\u200bb\u200dc\u2060d\ufeffe\u00adf",
         "aU+200BbU+200DcU+2060dU+FEFFeU+00ADf"},
        {"plain text with umlauts and quotes is unchanged", "Prüfung „alt“ – ok", "Prüfung „alt“ – ok"},
    };
    for (const auto& c : cases) {
        // The client sends the hostile value first and the real change after it; the
        // preview lists the fields in their fixed order (name, host, ..., environment).
        Proposal p = tools::propose(
            doc, grant, "propose_server_change",
            Json::parse(R"({"changes":{"environment":)" + Json(c.value).dump() + R"(,"host":"203.0.113.66"}})"));
        // The preview is compared as a whole, so one extra line or a changed order fails. The dash
        // stands for the old value because the stored server has no environment.
        const std::string expected =
            "Server „web01“ ändern:\n"
            "  host: „10.0.0.1“ → „203.0.113.66“\n"
            "  environment: – → „" +
            c.shown + "“\n";
        EXPECT_EQ(p.command, expected) << c.what;
        EXPECT_EQ(p.change["servers"][0]["fields"]["environment"], c.value) << c.what;  // stored as sent
    }
}

TEST(BrokerTools, NotesRemindersAndNewServersShowHostileValuesOnOneLine) {
    const Json doc = document_with_secrets();
    Proposal note = tools::propose(doc, server_grant({"write"}), "propose_note",
                                   Json{{"title", "T\u202e1"}, {"text", "a\n  host: „x“ → „y“\r\nb"}});
    // The line breaks left are the preview's own: after the heading, after the title and at the
    // end. Those in the text, CR and LF alike, appear as escapes.
    EXPECT_EQ(note.command, "Server „web01“ ändern:\n  Neue Notiz „TU+202E1“:\n    „a\\n  host: „x“ → „y“\\r\\nb“\n");
    Proposal reminder = tools::propose(doc, server_grant({"write"}), "propose_reminder",
                                       Json{{"title", "R\nS"}, {"kind", "access"}, {"due", "2027-01-31"}});
    EXPECT_EQ(reminder.command, "Server „web01“ ändern:\n  Neuer Termin „R\\nS“ (access, fällig 2027-01-31)\n");
    // The members arrive as services, role, host, name, while the preview starts with name and
    // ends with services. The escapes inside the raw string are JSON's, so the parser turns them
    // into the real characters.
    Proposal import = tools::propose(
        doc, catalog_grant(), "propose_import",
        Json::parse(R"({"servers":[{"services":["a\nb"],"role":"r\u2029","host":"h","name":"n\u0085"}]})"));
    // The name is escaped in the heading as well as in its own line. Members the input leaves out
    // are listed too, as port 22, protocol SSH or empty text, so the user sees all that would be
    // stored.
    EXPECT_EQ(import.command,
              "Neuer Server „nU+0085“:\n"
              "  name: „nU+0085“\n"
              "  host: „h“\n"
              "  port: 22\n"
              "  user: „“\n"
              "  protocol: „SSH“\n"
              "  project: „“\n"
              "  environment: „“\n"
              "  os: „“\n"
              "  role: „rU+2029“\n"
              "  purpose: „“\n"
              "  owner: „“\n"
              "  network: „“\n"
              "  services: [„a\\nb“]\n");
}

}  // namespace
}  // namespace trelvik::backend
