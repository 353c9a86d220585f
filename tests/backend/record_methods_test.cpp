// Every record method through the real program: its main path, and its refusals
// (stale revision on the same record, unknown record, bad params).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// googletest builds a new fixture for each TEST_F, so each test gets its own backend and store,
// and no record carries over from one test to the next.
class RecordMethods : public ::testing::Test {
protected:
    void SetUp() override { state = create_store(backend); }

    // Asks the backend again on each call. A json taken before a write keeps showing the old
    // record, and the tests on stale forms depend on that.
    json snapshot() { return backend.result("snapshot"); }
    // Passes the args through stamped() before sending. Tests that need a stamp of their own
    // choice call backend.result or backend.error directly instead.
    json write(const std::string& method, json args) {
        return backend.result(method, stamped(backend, std::move(args)));
    }
    // Stamped like write(), so that the refusal a test sees comes from the record or its params
    // and not from an absent stamp.
    std::string refused(const std::string& method, json args) {
        return backend.error(method, stamped(backend, std::move(args)));
    }
    // Returns the id that save-server answers with; most tests here need it to name the server
    // again.
    std::string add_server(const std::string& name, json extra = json::object()) {
        json server = {
            {"name", name}, {"host", name + ".example"}, {"port", 22}, {"protocol", "SSH"}, {"user", "root"}};
        // Keys in extra win over the defaults and new keys are added: {"port", 2200} replaces 22,
        // while "services" joins the record.
        server.update(extra);
        return write("save-server", {{"server", server}}).get<std::string>();
    }
    // Gives a null json when no server has this id. Indexing that null with a key yields null
    // again, so a missing server shows as a failed comparison rather than a crash.
    json server(const std::string& id) {
        // Held in a local because a range-for directly over snapshot()["servers"] would refer into
        // a temporary that is already destroyed.
        json all = snapshot();
        for (const auto& s : all["servers"])
            if (s["id"] == id) return s;
        return json();
    }
    std::filesystem::path write_file(const std::string& name, const std::string& content) {
        auto p = dir.path() / name;
        // The unnamed stream closes at the end of this statement, so the content is on its way to
        // the file before the caller hands the path to the backend. Binary mode keeps the bytes
        // unchanged.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Files the tests make themselves go here, apart from the data directory, whose files the
    // credentials test reads through one by one.
    TempDir dir;
    TempDir data;
    // Declared after data because members are built in order and destroyed in reverse: the
    // directory exists before the process starts and outlives this object.
    BackendProcess backend{{data.path()}};
    json state;
};

TEST_F(RecordMethods, ServerCreateEditAndToggles) {
    std::string id = add_server("db-1", {{"services", {" postgres ", "", "ssh"}}, {"project", "Kunde A"}});
    json s = server(id);
    // Service names are trimmed and empty ones dropped: " postgres ", "" and "ssh" become two
    // entries.
    EXPECT_EQ(s["services"], json({"postgres", "ssh"}));
    EXPECT_EQ(s["favorite"], false);
    EXPECT_EQ(s["archived"], false);
    // Creating the server already leaves one history entry.
    EXPECT_EQ(s["history"].size(), 1u);
    // None of these lists was sent, yet a new server has each of them as an array, so a reader
    // need not handle a missing key.
    for (const char* list : {"notes", "reminders", "repositories"}) EXPECT_TRUE(s[list].is_array()) << list;

    // The request carries no target value; it flips what is stored, so a second call brings back
    // false.
    write("favorite", {{"id", id}});
    EXPECT_EQ(server(id)["favorite"], true);
    write("favorite", {{"id", id}});
    EXPECT_EQ(server(id)["favorite"], false);
    // Archiving is a toggle too, but it needs "confirmed" and is refused without it. The same
    // confirmed request later brings the server back.
    EXPECT_NE(refused("archive-server", {{"id", id}}).find("Bestätigung"), std::string::npos);
    write("archive-server", {{"id", id}, {"confirmed", true}});
    EXPECT_EQ(server(id)["archived"], true);
    write("archive-server", {{"id", id}, {"confirmed", true}});
    EXPECT_EQ(server(id)["archived"], false);

    json edited = server(id);
    edited["host"] = "10.1.1.1";
    edited["port"] = 2222;
    // The whole record goes back, id included. The id makes this an edit, and the answer is that
    // same id rather than a new one.
    EXPECT_EQ(write("save-server", {{"server", edited}}), id);
    EXPECT_EQ(server(id)["host"], "10.1.1.1");
    EXPECT_EQ(server(id)["port"], 2222);
}

TEST_F(RecordMethods, ServerRefusals) {
    std::string id = add_server("a");
    // Each entry spoils one thing, and expect is a fragment of the message for it. A port sent as
    // the text "22" is refused like the out-of-range 0, and a numeric id counts as an unknown
    // record, not as a request for a new one.
    struct Case {
        json server;
        std::string expect;
    } cases[] = {
        {{{"name", " "}, {"port", 22}, {"protocol", "SSH"}}, "Servernamen"},
        {{{"name", "x"}, {"port", 0}, {"protocol", "SSH"}}, "Port"},
        {{{"name", "x"}, {"port", "22"}, {"protocol", "SSH"}}, "Port"},
        {{{"name", "x"}, {"port", 22}, {"protocol", "FTP"}}, "protocol"},
        {{{"name", "x"}, {"port", 22}, {"protocol", "SSH"}, {"keyId", "nope"}}, "Schlüssel"},
        {{{"name", "x"}, {"port", 22}, {"protocol", "SSH"}, {"id", "missing"}}, "nicht gefunden"},
        {{{"name", "x"}, {"port", 22}, {"protocol", "SSH"}, {"id", 5}}, "nicht gefunden"},
    };
    for (const auto& c : cases)
        EXPECT_NE(refused("save-server", {{"server", c.server}}).find(c.expect), std::string::npos) << c.server.dump();
    // A server that is no object at all is refused by the name of the parameter.
    EXPECT_NE(refused("save-server", {{"server", "text"}}).find("server"), std::string::npos);
    EXPECT_NE(refused("favorite", {{"id", "missing"}}).find("nicht gefunden"), std::string::npos);
    // No refused save may leave anything behind: there is still one server, under its first name.
    EXPECT_EQ(snapshot()["servers"].size(), 1u);
    EXPECT_EQ(server(id)["name"], "a");
}

TEST_F(RecordMethods, WriteStampsRefuseOnlyStaleChangesToTheSameRecord) {
    std::string a = add_server("a"), b = add_server("b");
    json opened = snapshot();  // a form opens here
    // Taken after both servers were created, so at this revision neither a nor b has a newer
    // change.
    std::int64_t base = opened["context"]["revision"];
    json form_a = server(a);

    // Another change to a: the old form must not overwrite it.
    write("favorite", {{"id", a}});
    form_a["host"] = "changed";
    // Sent with the revision the form was opened at. Going through refused() would leave the
    // choice of stamp to stamped(), and the point here is the old one.
    std::string stale =
        backend.error("save-server", {{"server", form_a}, {"contextId", "local"}, {"baseRevision", base}});
    EXPECT_NE(stale.find("inzwischen geändert"), std::string::npos);
    // The host is still the one add_server built from the name, so the refused save changed
    // nothing.
    EXPECT_EQ(server(a)["host"], "a.example");

    // A change to b does not block a form on b's neighbour... nor one on b opened before a's change.
    json form_b = server(b);
    form_b["host"] = "b-new";
    backend.result("save-server", {{"server", form_b}, {"contextId", "local"}, {"baseRevision", base}});
    EXPECT_EQ(server(b)["host"], "b-new");

    // base is stale for a as well, because of the favorite above. That the message speaks of the
    // other workspace shows that the context is reported ahead of the revision.
    EXPECT_NE(backend.error("favorite", {{"id", a}, {"contextId", "team-1"}, {"baseRevision", base}})
                  .find("anderen Arbeitsbereich"),
              std::string::npos);
    // Both halves of the stamp are required, and the error names the one left out.
    EXPECT_NE(backend.error("favorite", {{"id", a}, {"contextId", "local"}}).find("baseRevision"), std::string::npos);
    EXPECT_NE(backend.error("favorite", {{"id", a}, {"baseRevision", base}}).find("contextId"), std::string::npos);

    // Every committed write moves the catalog revision on.
    std::int64_t before = backend.result("status")["workspace"]["catalogRevision"];
    write("favorite", {{"id", b}});
    // Exactly one step for one write, so a write that counted twice would fail here too.
    EXPECT_EQ(backend.result("status")["workspace"]["catalogRevision"], before + 1);
}

TEST_F(RecordMethods, EditingAServerKeepsNotesAddedMeanwhile) {
    std::string id = add_server("a");
    json form = server(id);  // opened before the note exists
    write("save-note", {{"serverId", id}, {"note", {{"title", "Zugang"}, {"text", "über VPN"}}}});
    form["user"] = "admin";
    // The form still carries the empty notes list from when it was opened. save-server must take
    // the user from it but leave the stored notes alone, or this save would wipe the note.
    write("save-server", {{"server", form}});
    json s = server(id);
    EXPECT_EQ(s["user"], "admin");
    ASSERT_EQ(s["notes"].size(), 1u);
    EXPECT_EQ(s["notes"][0]["title"], "Zugang");
}

TEST_F(RecordMethods, VncProfile) {
    std::string id = add_server("a");
    // Empty gatewayId and credentialId are accepted as "none". The unknown key "extra" is there to
    // show that the profile comes back whole, since it is compared as one value below.
    json profile = {{"transport", "ssh"}, {"host", "127.0.0.1"}, {"port", 5900},
                    {"gatewayId", ""},    {"credentialId", ""},  {"extra", 1}};
    write("save-vnc-profile", {{"id", id}, {"profile", profile}});
    EXPECT_EQ(server(id)["vnc"], profile);
    profile["transport"] = "telnet";
    EXPECT_NE(refused("save-vnc-profile", {{"id", id}, {"profile", profile}}).find("transport"), std::string::npos);
    // Back to a transport that is accepted, so that the gateway is the only fault left in the
    // profile.
    profile["transport"] = "direct";
    profile["gatewayId"] = "gone";
    EXPECT_NE(refused("save-vnc-profile", {{"id", id}, {"profile", profile}}).find("existiert nicht"),
              std::string::npos);
}

TEST_F(RecordMethods, CredentialsKeepTheirSecretInsideTheBackend) {
    std::string server_id = add_server("a");
    json cred = {{"name", "root"}, {"kind", "password"}, {"serverId", server_id}, {"username", "root"}, {"secret", ""}};
    // A new credential has no stored secret to fall back on, so an empty one is refused. On an
    // edit the same empty string means that the old secret stays.
    EXPECT_NE(refused("save-credential", {{"credential", cred}}).find("Geheimnis"), std::string::npos);
    cred["secret"] = "s3cr3t-Wert";
    write("save-credential", {{"credential", cred}});
    json stored = snapshot()["credentials"][0];
    // The snapshot leaves the secret out entirely; in this test only reveal-credential returns it.
    EXPECT_FALSE(stored.contains("secret"));
    EXPECT_EQ(stored["username"], "root");
    EXPECT_EQ(backend.result("reveal-credential", {{"id", stored["id"]}}), "s3cr3t-Wert");

    stored["secret"] = "";  // keep
    stored["username"] = "admin";
    // The record sent is the one from the snapshot, with its id, so this edits the stored
    // credential instead of adding another.
    write("save-credential", {{"credential", stored}});
    EXPECT_EQ(backend.result("reveal-credential", {{"id", stored["id"]}}), "s3cr3t-Wert");
    stored["secret"] = "neu";
    write("save-credential", {{"credential", stored}});
    // A secret that is not empty replaces the old one.
    EXPECT_EQ(backend.result("reveal-credential", {{"id", stored["id"]}}), "neu");

    EXPECT_NE(refused("delete-credential", {{"id", stored["id"]}}).find("Bestätigung"), std::string::npos);
    write("delete-credential", {{"id", stored["id"]}, {"confirmed", true}});
    EXPECT_TRUE(snapshot()["credentials"].empty());
    EXPECT_NE(backend.error("reveal-credential", {{"id", stored["id"]}}).find("nicht gefunden"), std::string::npos);
    // Nothing of the secret is in the files in the clear.
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
        // By now this secret has been replaced by "neu" and its credential deleted, so a match
        // would also betray an old copy left in a file.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("s3cr3t-Wert"), std::string::npos) << entry.path();
    }
}

TEST_F(RecordMethods, GeneratedPasswords) {
    json r = backend.result("generate-password", {{"requestId", 41},
                                                  {"length", 30},
                                                  {"lower", true},
                                                  {"upper", false},
                                                  {"digits", true},
                                                  {"symbols", false},
                                                  {"vnc", false}});
    // The number comes back unchanged, so a caller can tell which request an answer belongs to.
    EXPECT_EQ(r["requestId"], 41);
    std::string pw = r["password"];
    EXPECT_EQ(pw.size(), 30u);
    // With upper and symbols off, no character outside lower case and digits may appear; npos
    // means that none was found.
    EXPECT_EQ(pw.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    r = backend.result("generate-password", {{"requestId", 42},
                                             {"length", 30},
                                             {"lower", true},
                                             {"upper", true},
                                             {"digits", true},
                                             {"symbols", true},
                                             {"vnc", true}});
    // "vnc" overrides the length: 30 was asked for and 8 come back, as classic VNC password
    // authentication uses no more than eight characters.
    EXPECT_EQ(r["password"].get<std::string>().size(), 8u);
    // 7 is just below the allowed range, and one character kind is switched on, so the length is
    // the only fault.
    EXPECT_NE(backend.error("generate-password", {{"length", 7}, {"lower", true}}).find("8 bis 256"),
              std::string::npos);
    // The length is fine here, but no kind of character is named, and an absent switch counts as
    // off.
    EXPECT_NE(backend.error("generate-password", {{"length", 20}}).find("Zeichenart"), std::string::npos);
}

TEST_F(RecordMethods, TemplatesCopyOnlyBasicSettings) {
    // The port differs from add_server's default of 22, so finding 2200 in the template proves
    // that it was copied from this server.
    std::string id = add_server("web", {{"environment", "Produktion"}, {"port", 2200}});
    write("save-template", {{"id", id}, {"name", "Webserver"}});
    json tpl = snapshot()["templates"][0];
    EXPECT_EQ(tpl["name"], "Webserver");
    EXPECT_EQ(tpl["environment"], "Produktion");
    EXPECT_EQ(tpl["port"], 2200);
    // What belongs to one machine stays out of the template: neither the host nor the notes are
    // copied.
    EXPECT_FALSE(tpl.contains("host"));
    EXPECT_FALSE(tpl.contains("notes"));
    write("delete-template", {{"id", tpl["id"]}});
    EXPECT_TRUE(snapshot()["templates"].empty());
    // The first delete removed it, so the same id is now unknown.
    EXPECT_NE(refused("delete-template", {{"id", tpl["id"]}}).find("nicht gefunden"), std::string::npos);
}

TEST_F(RecordMethods, NotesAndAttachments) {
    std::string sid = add_server("a");
    write("save-note", {{"serverId", sid}, {"note", {{"title", "Erste"}, {"text", "Text"}}}});
    json note = server(sid)["notes"][0];
    // Compared with the backend's own idea of today, so the test need not work out the date or
    // time zone itself.
    EXPECT_EQ(note["date"], backend.result("status")["today"]);
    EXPECT_EQ(note["archived"], false);
    note["text"] = "Neu";
    // The stored note carries its id, so this changes it in place and it is still the first in the
    // list.
    write("save-note", {{"serverId", sid}, {"note", note}});
    EXPECT_EQ(server(sid)["notes"][0]["text"], "Neu");
    write("archive-note", {{"serverId", sid}, {"id", note["id"]}});
    EXPECT_EQ(server(sid)["notes"][0]["archived"], true);

    // The length is given because the text holds a zero byte: without it the string would end
    // after 6 bytes. The count is 6 for "binär" in UTF-8, then the zero byte, 0xff, a space and 5
    // letters, 14 in all. The space also ends the hex escape, which would otherwise swallow the
    // "da".
    std::string content("binär\0\xff daten", 14);
    auto file = write_file("bericht.pdf", content);
    // Here "note" is the id of the note, while save-note takes a whole object under the same key.
    write("attach", {{"serverId", sid}, {"note", note["id"]}, {"path", file.string()}});
    json att = server(sid)["notes"][0]["attachments"][0];
    EXPECT_EQ(att["name"], "bericht.pdf");
    EXPECT_EQ(att["size"], content.size());
    auto out = dir.path() / "kopie.pdf";
    backend.result("export-attachment", {{"id", att["id"]}, {"path", out.string()}});
    std::ifstream in(out, std::ios::binary);
    // The zero byte and 0xff must survive the way in and out, so the whole content is compared,
    // not just its size.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content);
    struct stat st {};
    // An ASSERT, because without a successful stat the mode checked next would say nothing about
    // the file.
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask strips the file type bits. What is left must let only the owner read and write the
    // exported file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An absolute path to a file that does not exist fails on opening; the relative path in the
    // next check is refused for its form.
    EXPECT_NE(refused("attach", {{"serverId", sid}, {"note", note["id"]}, {"path", (dir.path() / "fehlt").string()}})
                  .find("nicht geöffnet"),
              std::string::npos);
    EXPECT_NE(refused("attach", {{"serverId", sid}, {"note", note["id"]}, {"path", "relativ.txt"}}).find("Pfad"),
              std::string::npos);
    write("remove-attachment", {{"id", att["id"]}, {"confirmed", true}});
    // The note itself stays; only its attachment is gone, and its id can no longer be exported.
    EXPECT_TRUE(server(sid)["notes"][0]["attachments"].empty());
    EXPECT_NE(backend.error("export-attachment", {{"id", att["id"]}, {"path", out.string()}}).find("nicht gefunden"),
              std::string::npos);
}

// A note with several faults reports the first of them, in the order the form's
// fields come, the server before the note it names.
TEST_F(RecordMethods, ANoteReportsItsFirstFault) {
    std::string sid = add_server("a");
    struct Case {
        json args;
        std::string error;
    };
    // From row to row the fault reported last is mended while later ones stay. The fifth has a
    // good title but a number as text, and an unknown server and note as well, so "text" is
    // reported. The sixth drops the text, which is optional, and the unknown server comes up. Only
    // the last names a real server, which leaves the note's id.
    const Case cases[] = {
        {json::object(), "\"serverId\""},
        {{{"serverId", "nope"}}, "\"note\""},
        {{{"serverId", "nope"}, {"note", {{"text", 5}, {"id", "nope"}}}}, "\"title\""},
        {{{"serverId", "nope"}, {"note", {{"title", " "}, {"text", 5}, {"id", "nope"}}}},
         "Bitte einen Titel eingeben."},
        {{{"serverId", "nope"}, {"note", {{"title", "t"}, {"text", 5}, {"id", "nope"}}}}, "\"text\""},
        {{{"serverId", "nope"}, {"note", {{"title", "t"}, {"id", "nope"}}}}, "Server nicht gefunden."},
        {{{"serverId", sid}, {"note", {{"title", "t"}, {"id", "nope"}}}}, "Notiz nicht gefunden."},
    };
    for (const Case& c : cases) {
        const std::string error = refused("save-note", c.args);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.args << ": " << error;
    }
    // None of the refused saves may have added a note; a missing list counts as empty here.
    EXPECT_TRUE(server(sid)["notes"].is_null() || server(sid)["notes"].empty());
}

TEST_F(RecordMethods, RepositoriesAndTheirCredentials) {
    std::string sid = add_server("a");
    json repo = {{"name", "infra"}, {"remote", "git@host:infra.git"}, {"branch", "main"}, {"account", "git"}};
    write("save-repository", {{"serverId", sid}, {"repository", repo}});
    json stored = server(sid)["repositories"][0];
    // No keyId was sent; it is stored as an empty string rather than left out.
    EXPECT_EQ(stored["keyId"], "");
    // Ties a credential to the repository, so that the removal further down has a link to clear.
    write(
        "save-credential",
        {{"credential",
          {{"name", "token"}, {"kind", "token"}, {"serverId", sid}, {"repositoryId", stored["id"]}, {"secret", "t"}}}});
    stored["branch"] = "dev";
    write("save-repository", {{"serverId", sid}, {"repository", stored}});
    EXPECT_EQ(server(sid)["repositories"][0]["branch"], "dev");
    // New ones start unarchived; an edit that leaves "archived" out keeps what is stored.
    EXPECT_EQ(stored["archived"], false);
    // Set to true first, because false is also what a new repository starts with and could not
    // show that the stored value was kept.
    stored["archived"] = true;
    write("save-repository", {{"serverId", sid}, {"repository", stored}});
    stored.erase("archived");
    write("save-repository", {{"serverId", sid}, {"repository", stored}});
    EXPECT_EQ(server(sid)["repositories"][0]["archived"], true);
    write("remove-repository", {{"serverId", sid}, {"id", stored["id"]}, {"confirmed", true}});
    EXPECT_TRUE(server(sid)["repositories"].empty());
    // Removing the repository clears the link in the credential but does not delete the
    // credential.
    json cred = snapshot()["credentials"][0];
    EXPECT_EQ(cred["repositoryId"], "");  // the access data stays with the server
    EXPECT_EQ(cred["serverId"], sid);
}

TEST_F(RecordMethods, Reminders) {
    std::string sid = add_server("a");
    write("save-reminder",
          {{"serverId", sid},
           {"reminder", {{"title", "Patchen"}, {"kind", "maintenance"}, {"due", "2025-01-31"}, {"repeatDays", 30}}}});
    write("save-reminder",
          {{"serverId", sid},
           {"reminder", {{"title", "Zertifikat"}, {"kind", "rotation"}, {"due", ""}, {"repeatDays", 0}}}});
    json reminders = server(sid)["reminders"];
    ASSERT_EQ(reminders.size(), 2u);
    // An empty due date is stored as no "due" key at all.
    EXPECT_FALSE(reminders[1].contains("due"));
    write("complete-reminder", {{"serverId", sid}, {"id", reminders[0]["id"]}});
    write("complete-reminder", {{"serverId", sid}, {"id", reminders[1]["id"]}});
    reminders = server(sid)["reminders"];
    // Completion moves a repeating reminder on from its due date, not from today: 2025-01-31 plus
    // 30 days passes the 28 days of February and ends on 2 March.
    EXPECT_EQ(reminders[0]["due"], "2025-03-02");
    // The repeating reminder is open again for its next date, while the one with repeatDays 0 is
    // finished for good.
    EXPECT_EQ(reminders[0]["done"], false);
    EXPECT_EQ(reminders[1]["done"], true);
    // A finished reminder cannot be completed a second time.
    EXPECT_NE(refused("complete-reminder", {{"serverId", sid}, {"id", reminders[1]["id"]}}).find("bereits erledigt"),
              std::string::npos);
    // 2025-02-30 has the right pattern but is no day in the calendar, and it gets the same message
    // as a wrong format.
    EXPECT_NE(refused("save-reminder", {{"serverId", sid},
                                        {"reminder", {{"title", "x"}, {"kind", "maintenance"}, {"due", "2025-02-30"}}}})
                  .find("JJJJ-MM-TT"),
              std::string::npos);
    EXPECT_NE(
        refused("save-reminder", {{"serverId", sid}, {"reminder", {{"title", "x"}, {"kind", "party"}}}}).find("kind"),
        std::string::npos);
    // An edit takes the due date away when it sends none, and leaves "done" to completion.
    json edit = reminders[0];
    edit["due"] = "";
    edit["done"] = true;
    write("save-reminder", {{"serverId", sid}, {"reminder", edit}});
    EXPECT_FALSE(server(sid)["reminders"][0].contains("due"));
    EXPECT_EQ(server(sid)["reminders"][0]["done"], false);
    write("delete-reminder", {{"serverId", sid}, {"id", reminders[0]["id"]}, {"confirmed", true}});
    EXPECT_EQ(server(sid)["reminders"].size(), 1u);

    // A repeating reminder due on the last four-digit date cannot move on: refused, and
    // the reminder stays as it was.
    write("save-reminder",
          {{"serverId", sid},
           {"reminder", {{"title", "Ende"}, {"kind", "maintenance"}, {"due", "9999-12-31"}, {"repeatDays", 7}}}});
    // New reminders are appended, so the one just saved is the last in the list.
    json last = server(sid)["reminders"].back();
    EXPECT_NE(refused("complete-reminder", {{"serverId", sid}, {"id", last["id"]}}).find("31.12.9999"),
              std::string::npos);
    // Compares the whole record, so neither the due date nor "done" may have moved in the refused
    // completion.
    EXPECT_EQ(server(sid)["reminders"].back(), last);
}

TEST_F(RecordMethods, SettingsAndPassphraseChange) {
    // Settings go without contextId and baseRevision; they carry "backupContext" instead. 0 lies
    // just below the allowed range.
    EXPECT_NE(backend.error("save-settings", {{"backupContext", nullptr}, {"settings", {{"idleMinutes", 0}}}})
                  .find("1 bis 60"),
              std::string::npos);
    backend.result("save-settings", {{"backupContext", "local"}, {"settings", {{"idleMinutes", 5}}}});
    EXPECT_EQ(snapshot()["settings"]["idleMinutes"], 5);
    // No backup passphrase has been stored yet, so turning backups on with an empty one is
    // refused.
    EXPECT_NE(backend
                  .error("save-settings", {{
                                               "backupContext",
                                               "",
                                           },
                                           {"settings",
                                            {{"backupDirectory", "/tmp/b"},
                                             {"backupPassphrase", ""},
                                             {"backupHours", 24},
                                             {"backupRetention", 5}}}})
                  .find("Passphrase"),
              std::string::npos);
    backend.result("save-settings", {{"backupContext", ""},
                                     {"settings",
                                      {{"backupDirectory", "/tmp/b"},
                                       {"backupPassphrase", "sicherungs-pass"},
                                       {"backupHours", 12},
                                       {"backupRetention", 5}}}});
    json settings = snapshot()["settings"];
    EXPECT_EQ(settings["backupHours"], 12);
    // Like a credential's secret, the backup passphrase is not handed back in the snapshot.
    EXPECT_FALSE(settings.contains("backupPassphrase"));
    // The settings themselves are valid here, as the same value was saved above; only the context
    // is wrong.
    EXPECT_NE(backend.error("save-settings", {{"backupContext", "team-x"}, {"settings", {{"idleMinutes", 5}}}})
                  .find("anderen Arbeitsbereich"),
              std::string::npos);

    // old_pass has to be the passphrase that create_store set up, or the change below would be
    // refused.
    const std::string old_pass = "correct horse battery staple", new_pass = "neue lange Passphrase";
    EXPECT_NE(
        backend.error("change-password", {{"current", "falsch falsch falsch"}, {"password", new_pass}}).find("falsch"),
        std::string::npos);
    // The current passphrase is right this time, so the refusal can only be about the new one
    // being too short.
    EXPECT_NE(backend.error("change-password", {{"current", old_pass}, {"password", "kurz"}}).find("12"),
              std::string::npos);
    backend.result("change-password", {{"current", old_pass}, {"password", new_pass}});
    // Locks the store so that the next calls really depend on the passphrase.
    backend.result("lock");
    EXPECT_NE(backend.error("unlock", {{"create", false}, {"password", old_pass}}).find("falsch"), std::string::npos);
    // The new passphrase opens the same store: the idle time saved before the change is still
    // there. unlock answers with the settings, so no further snapshot is needed.
    EXPECT_EQ(backend.result("unlock", {{"create", false}, {"password", new_pass}})["settings"]["idleMinutes"], 5);
}

}  // namespace
}  // namespace trelvik::testing

namespace trelvik::testing {
namespace {

// For each kind of record: a form opened before another change of the same record is
// refused, and a request naming a record that does not exist gets a clear error.
TEST_F(RecordMethods, StaleAndUnknownRecordsOfEveryKind) {
    std::string sid = add_server("a");
    write("save-credential", {{"credential", {{"name", "c"}, {"kind", "password"}, {"secret", "s"}}}});
    write("generate-key", {{"serverId", ""}, {"name", "k"}});
    write("save-note", {{"serverId", sid}, {"note", {{"title", "n"}}}});
    write("save-reminder", {{"serverId", sid}, {"reminder", {{"title", "r"}, {"kind", "access"}}}});
    write("save-repository", {{"serverId", sid}, {"repository", {{"name", "g"}}}});
    write("save-template", {{"id", sid}, {"name", "t"}});
    json s = snapshot();
    json srv = s["servers"][0];
    json cred = s["credentials"][0], key = s["keys"][0], note = srv["notes"][0], rem = srv["reminders"][0],
         repo = srv["repositories"][0], tpl = s["templates"][0];
    // Read after all records exist, so each of them is unchanged at this revision until its own
    // case changes it.
    std::int64_t base = s["context"]["revision"];

    // Each row pairs a change with a later request on the same record. Several changes save the
    // record just as it was read, so even a save with the same content must make an older form
    // stale.
    struct Case {
        std::string change_method;  // changes the record after the form opened
        json change_args;
        std::string stale_method;  // the old form's request
        json stale_args;
        json unknown_args;  // the same request naming a record that is not there
    } cases[] = {
        {"save-credential",
         {{"credential", cred}},
         "delete-credential",
         {{"id", cred["id"]}, {"confirmed", true}},
         {{"id", "nope"}, {"confirmed", true}}},
        {"save-key",
         {{"id", key["id"]}, {"name", "k2"}, {"purpose", ""}},
         "archive-key",
         {{"id", key["id"]}},
         {{"id", "nope"}}},
        {"save-note",
         {{"serverId", sid}, {"note", note}},
         "archive-note",
         {{"serverId", sid}, {"id", note["id"]}},
         {{"serverId", sid}, {"id", "nope"}}},
        {"save-reminder",
         {{"serverId", sid}, {"reminder", rem}},
         "complete-reminder",
         {{"serverId", sid}, {"id", rem["id"]}},
         {{"serverId", "nope"}, {"id", rem["id"]}}},
        {"save-repository",
         {{"serverId", sid}, {"repository", repo}},
         "remove-repository",
         {{"serverId", sid}, {"id", repo["id"]}, {"confirmed", true}},
         {{"serverId", sid}, {"id", "nope"}, {"confirmed", true}}},
        {"favorite",
         {{"id", sid}},
         "save-vnc-profile",
         {{"id", sid}, {"profile", {{"transport", "ssh"}, {"host", "127.0.0.1"}, {"port", 5900}}}},
         {{"id", "nope"}, {"profile", {{"transport", "ssh"}, {"host", "127.0.0.1"}, {"port", 5900}}}}},
    };
    // Copied per case, since the stale arguments get the old stamp written into them.
    for (auto c : cases) {
        // Moves the record past base, which makes the request below stale.
        write(c.change_method, c.change_args);
        c.stale_args["contextId"] = "local";
        c.stale_args["baseRevision"] = base;
        EXPECT_NE(backend.error(c.stale_method, c.stale_args).find("inzwischen geändert"), std::string::npos)
            << c.stale_method;
        // Stamped anew, so the unknown id is the only fault and cannot be hidden behind a stale
        // revision.
        EXPECT_NE(refused(c.stale_method, c.unknown_args).find("nicht gefunden"), std::string::npos) << c.stale_method;
        // With the current revision the same request goes through.
        write(c.stale_method, c.stale_args);
    }
    // An unrelated change (the template) never blocks: delete it with the very old base.
    backend.result("delete-template", {{"id", tpl["id"]}, {"contextId", "local"}, {"baseRevision", base}});
}

}  // namespace
}  // namespace trelvik::testing
