/*
 * Checks the page of server templates: what it shows for usable, missing and malformed lists, and
 * what its two row buttons do. Each test lays its own templates over the sample state through the
 * extra argument of show. Using a template opens the form for a new server, while removing one
 * sends a request straight away.
 */
#include "page_fixture.hpp"

namespace trelvik::testing {
namespace {

class TemplatesPage : public PageTest {};

// Compared as a whole label, so it has to match the page's text to the letter; the compiler joins
// the two literals.
const char* kNote =
    "Vorlagen enthalten nur Grundeinstellungen. Adressen, Schlüssel, Zugänge und Dokumentation werden "
    "nicht kopiert.";

TEST_F(TemplatesPage, EmptyOrMissingListShowsHeadingAndNote) {
    // Null, an empty array and a value of the wrong type must look the same: heading and note, but
    // no rows.
    for (const json& templates : {json(nullptr), json::array(), json("kaputt")}) {
        show(Page::Templates, sample_state()["servers"], "", {{"templates", templates}});
        EXPECT_TRUE(shown("heading", "Servervorlagen"));
        EXPECT_TRUE(shown("text", kNote));
        EXPECT_FALSE(shown("button", "Entfernen"));
    }
}

TEST_F(TemplatesPage, TheNoteWrapsInANarrowWindow) {
    // The test's built-in font is narrower than the program's: a narrower window
    // leaves the note as little room as 820 points do in the program.
    ImGui::GetIO().DisplaySize = ImVec2(640, 860);
    show(Page::Templates, sample_state()["servers"], "", {{"templates", json::array()}});
    frame();
    const AccessNode* note = HeadlessGui::node("text", kNote);
    ASSERT_TRUE(note);
    EXPECT_LE(note->rect.x + note->rect.w, 640);
    // One and a half line heights lie between one line and two, so slight padding cannot make a
    // single line pass.
    EXPECT_GT(note->rect.h, 1.5f * ImGui::GetTextLineHeight()) << "on more than one line";
}

TEST_F(TemplatesPage, UseStartsANewServerFromTheTemplate) {
    show(Page::Templates, sample_state()["servers"], "",
         {{"templates", json::array({{{"id", "t1"},
                                      {"name", "Web"},
                                      {"host", "10.1.1.1"},
                                      {"port", 2222},
                                      {"user", "deploy"},
                                      {"project", "Shop"}}})}});
    EXPECT_TRUE(shown("text", "Web"));
    click("button", "Verwenden");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Server hinzufügen");
    EXPECT_EQ(app->dialogs.form->action, "save-server");
    // The id t1 names the template and must not end up as the id of the new server.
    EXPECT_FALSE(app->dialogs.form->values.contains("id"));
    std::map<std::string, std::string> fields;
    for (const FormField& field : app->dialogs.form->fields) fields[field.key] = field.value.str();
    // Name and host stay empty although the template has both; port, user and project are taken
    // over. The port is a number in the template and text in the field.
    EXPECT_EQ(fields["name"], "");
    EXPECT_EQ(fields["host"], "");
    EXPECT_EQ(fields["port"], "2222");
    EXPECT_EQ(fields["user"], "deploy");
    EXPECT_EQ(fields["project"], "Shop");
}

TEST_F(TemplatesPage, RemoveSendsTheIdAsStoredAtOnce) {
    // The first template has a numeric id and nothing else, the second is no object. Both can be
    // removed.
    show(Page::Templates, sample_state()["servers"], "", {{"templates", json::array({{{"id", 17}}, "kein Objekt"})}});
    EXPECT_EQ(count("button", "Entfernen"), 2);
    EXPECT_EQ(count("button", "Verwenden"), 1);  // nothing to start a server with from a non-object
    click("button", "Entfernen");
    ASSERT_EQ(sent("delete-template").size(), 1u);
    // The id goes out as the number 17, the type it was stored with, and not as "17".
    EXPECT_EQ(sent("delete-template")[0], json({{"id", 17}, {"contextId", "local"}, {"baseRevision", 7}}));
    EXPECT_FALSE(app->dialogs.form);
}

}  // namespace
}  // namespace trelvik::testing
