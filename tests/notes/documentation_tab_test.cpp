/*
 * Drives the documentation page headlessly: the tests unlock a store with hand-built servers, draw
 * frames and read the page back through its accessibility nodes, by role and German label. The
 * effect of a click is checked in the requests the backend recorded, in the open form or in the
 * view state of the App. The file dialogs are scripted, so their answer has to be set before the
 * click that opens one. The contextId "local" and baseRevision 7 in expected requests match the
 * default context that show passes.
 */
#include "page_fixture.hpp"

namespace trelvik::testing {
namespace {

// Null leaves the notes key out instead of storing null, so the page meets a record without that
// field.
json server_with_notes(json notes) {
    json server = {{"id", "s1"}, {"name", "alpha"}, {"host", "10.0.0.1"}};
    if (!notes.is_null()) server["notes"] = std::move(notes);
    return json::array({server});
}

// The size is one byte over 1 KiB: the label "2 KiB" expected below shows that sizes are rounded
// up, since rounding 1025 / 1024 to the nearest would give 1.
const json kAttachment = {{"id", "a1"}, {"name", "bericht.pdf"}, {"size", 1025}};

class DocumentationTab : public PageTest {};

TEST_F(DocumentationTab, ServerWithoutNotesShowsOnlyTheHeader) {
    show(Page::Documentation, server_with_notes(nullptr));
    EXPECT_TRUE(shown("heading", "Dokumentation"));
    EXPECT_TRUE(enabled("button", "Notiz hinzufügen"));
    EXPECT_TRUE(shown("text", "Für diesen Server sind noch keine Notizen hinterlegt."));
    // The search field and the attachment filter stay away as long as the server has no note at
    // all.
    EXPECT_FALSE(shown("textbox", "Titel, Text, Datum oder Dateinamen suchen"));
    EXPECT_FALSE(shown("checkbox", "Mit Anhängen"));
}

TEST_F(DocumentationTab, ArchivedNotesWaitBehindTheArchiveSwitchAndComeBackWithRestore) {
    show(
        Page::Documentation,
        server_with_notes(json::array({{{"id", "n1"}, {"title", "Alt"}, {"date", "2023-01-01"}, {"archived", true}}})));
    // A server whose notes are all archived gets its own text, which points to the switch, and not
    // the one for a server without notes.
    EXPECT_TRUE(shown("text", "Alle Notizen sind archiviert. Mit „Archiv anzeigen“ kannst du sie durchsuchen."));
    EXPECT_FALSE(shown("button", "Filter zurücksetzen"));
    click("checkbox", "Archiv anzeigen");
    EXPECT_TRUE(shown("text", "Alt"));
    EXPECT_TRUE(shown("text", "Archiviert"));
    // The archive switch counts as a filter, so turning it on is enough to bring up the reset
    // button.
    EXPECT_TRUE(shown("button", "Filter zurücksetzen"));
    click("button", "Wiederherstellen");
    ASSERT_EQ(sent("archive-note").size(), 1u);
    // Restoring goes out as archive-note and carries no flag for the wanted state, only the ids
    // and the revision.
    EXPECT_EQ(sent("archive-note")[0],
              json({{"serverId", "s1"}, {"id", "n1"}, {"contextId", "local"}, {"baseRevision", 7}}));
    click("button", "Filter zurücksetzen");
    // The restore click only sent a request. In the state on screen the note is still archived, so
    // it disappears again once the reset turns the switch off.
    EXPECT_FALSE(shown("text", "Alt"));
    EXPECT_FALSE(shown("button", "Filter zurücksetzen"));
}

TEST_F(DocumentationTab, ALongNoteExpandsAndAnotherNoteCollapsesIt) {
    // The limit is 300 characters: a text of exactly 300 is shown whole, while 304 (300 and
    // "ENDE") and 307 (300 and "SCHLUSS") are cut to their first 300 plus an ellipsis.
    const std::string exact(300, 'x');
    const std::string long_a = std::string(300, 'a') + "ENDE";
    const std::string long_b = std::string(300, 'b') + "SCHLUSS";
    // The dates fall from n1 to n3, so A stands before B whether the page keeps the stored order
    // or puts the newest first.
    show(Page::Documentation, server_with_notes(json::array({
                                  {{"id", "n1"}, {"title", "Genau"}, {"text", exact}, {"date", "2024-01-03"}},
                                  {{"id", "n2"}, {"title", "A"}, {"text", long_a}, {"date", "2024-01-02"}},
                                  {{"id", "n3"}, {"title", "B"}, {"text", long_b}, {"date", "2024-01-01"}},
                              })));
    EXPECT_TRUE(shown("text", exact));
    EXPECT_TRUE(shown("text", std::string(300, 'a') + "…"));
    EXPECT_EQ(count("link", "Vollständige Notiz lesen"), 2);
    click("link", "Vollständige Notiz lesen");  // the first long note: A
    EXPECT_TRUE(shown("text", long_a));
    EXPECT_TRUE(shown("link", "Notiz einklappen"));
    click("link", "Vollständige Notiz lesen");  // now only B offers it
    EXPECT_TRUE(shown("text", long_b));
    // expanded_note is a single optional and not a set: opening B replaces A, which is cut back to
    // 300 characters.
    EXPECT_TRUE(shown("text", std::string(300, 'a') + "…"));
    click("link", "Notiz einklappen");
    EXPECT_EQ(count("link", "Vollständige Notiz lesen"), 2);
    EXPECT_FALSE(app->views.documentation.expanded_note.has_value());
}

TEST_F(DocumentationTab, AttachmentsAttachExportAndRemove) {
    show(Page::Documentation, server_with_notes(json::array({{{"id", "n1"},
                                                              {"title", "Mit Datei"},
                                                              {"date", "2024-01-01"},
                                                              {"attachments", json::array({kAttachment})}}})));
    EXPECT_TRUE(shown("text", "2 KiB"));

    chooser.answer = std::nullopt;  // cancelled: nothing is sent
    click("button", "Anhang hinzufügen");
    EXPECT_TRUE(sent("attach").empty());

    // The space and the umlaut must reach the request unchanged.
    chooser.answer = "/home/ops/Plan ä.txt";
    click("button", "Anhang hinzufügen");
    ASSERT_EQ(sent("attach").size(), 1u);
    EXPECT_EQ(sent("attach")[0], json({{"serverId", "s1"},
                                       {"note", "n1"},
                                       {"path", "/home/ops/Plan ä.txt"},
                                       {"contextId", "local"},
                                       {"baseRevision", 7}}));
    // asked keeps the dialogs in order, so back() is the latest one. Attaching opens a file;
    // exporting below asks for a place to save.
    EXPECT_FALSE(chooser.asked.back().save);

    chooser.answer = "/tmp/out.pdf";
    click("button", "bericht.pdf exportieren");
    ASSERT_EQ(sent("export-attachment").size(), 1u);
    // Unlike attach, the export sends neither contextId nor baseRevision, and the attachment id
    // alone names the file, without server or note.
    EXPECT_EQ(sent("export-attachment")[0], json({{"id", "a1"}, {"path", "/tmp/out.pdf"}}));
    EXPECT_TRUE(chooser.asked.back().save);
    EXPECT_EQ(chooser.asked.back().default_name, "bericht.pdf");

    click("button", "bericht.pdf entfernen");
    // Removing is not sent at once but waits in a form. The ASSERT ends the test here if there is
    // none, before the lines below dereference it.
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "remove-attachment");
    EXPECT_EQ(app->dialogs.form->confirmation, "„bericht.pdf“ aus dem Arbeitsbereich entfernen.");
}

TEST_F(DocumentationTab, APathThatIsNotUtf8IsRefusedNotAltered) {
    show(Page::Documentation, server_with_notes(json::array({{{"id", "n1"}, {"title", "T"}}})));
    // The byte E9 is é in Latin-1. In UTF-8 it opens a three-byte sequence, and the dot after it
    // cannot continue one, so the path is invalid.
    chooser.answer = std::string("/tmp/caf\xe9.txt");
    click("button", "Anhang hinzufügen");
    EXPECT_TRUE(sent("attach").empty());
    EXPECT_EQ(app->error_message, "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.");
}

TEST_F(DocumentationTab, ReadOnlyStoreStillExports) {
    show(Page::Documentation,
         server_with_notes(json::array({{{"id", "n1"}, {"title", "T"}, {"attachments", json::array({kAttachment})}}})),
         "s1", json::object(), {{"id", "local"}, {"revision", 7}, {"readOnly", true}});
    for (const char* label :
         {"Notiz hinzufügen", "Bearbeiten", "Anhang hinzufügen", "Archivieren", "bericht.pdf entfernen"})
        EXPECT_FALSE(enabled("button", label)) << label;
    EXPECT_TRUE(enabled("button", "bericht.pdf exportieren"));
    chooser.answer = "/tmp/out.pdf";
    click("button", "bericht.pdf exportieren");
    EXPECT_EQ(sent("export-attachment").size(), 1u);
    // The checks above only read what the nodes report; this click shows that the disabled button
    // really sends nothing.
    click("button", "Archivieren");
    EXPECT_TRUE(sent("archive-note").empty());
}

TEST_F(DocumentationTab, EditingANoteOpensItsWholeRecord) {
    const json note = {{"id", "n1"}, {"title", "T"}, {"text", "alt"}, {"attachments", json::array({kAttachment})}};
    show(Page::Documentation, server_with_notes(json::array({note})));
    click_last("button", "Bearbeiten");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Notiz speichern");
    // The form receives the complete stored record, with the id and the attachments, and not just
    // the fields that can be edited.
    EXPECT_EQ(app->dialogs.form->values, note);
    EXPECT_EQ(app->dialogs.form->params["serverId"], "s1");
}

TEST_F(DocumentationTab, SearchesSurviveTheGitTabButNotAnotherServer) {
    json servers = server_with_notes(json::array({{{"id", "n1"}, {"title", "T"}}}));
    servers.push_back({{"id", "s2"}, {"name", "beta"}});
    show(Page::Documentation, servers);
    app->views.documentation.note_search = "abc";
    app->nav.open(Page::Git);
    // The Git page has to be drawn in between; without this frame the page code would never notice
    // the change and the test would prove nothing.
    frame();
    app->nav.open(Page::Documentation);
    frame();
    EXPECT_EQ(app->views.documentation.note_search, "abc");
    app->nav.select("s2");
    frame();
    // The search belongs to the server in server_id: the Git tab of the same server left it alone,
    // the first frame for s2 empties it.
    EXPECT_EQ(app->views.documentation.note_search, "");
    EXPECT_EQ(app->views.documentation.server_id, "s2");
}

}  // namespace
}  // namespace trelvik::testing
