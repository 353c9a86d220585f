/*
 * Checks the dialog that shows the result of an import or backup preview and the choices it
 * offers. Each test puts a JSON preview into the dialogs, draws it, and reads texts and buttons
 * from the access tree. A click then either sends a request, opens a form for the next step or
 * closes the preview, and the tests look for that effect in the log and the dialog state.
 */
#include <gtest/gtest.h>

#include "dialog_test_support.hpp"

namespace trelvik::testing {
namespace {

class ImportPreviewDialog : public DialogFixture {};

// Two servers already in the store; the dialog counts these entries for its "2 Server" line.
const json kReplaceImpact = {{{"name", "web"}, {"localCredentials", 2}}, {{"name", "db"}, {"localCredentials", 0}}};

// An empty replaceImpact means there is nothing to replace, so that button and the count are left
// out. Skipping sends the import directly and closes the preview.
TEST_F(ImportPreviewDialog, PackageWithoutExistingServersOffersTwoChoicesAndSkipKeepsTheId) {
    app->dialogs.preview =
        json{{"kind", "preview-import"},
             {"value", {{"id", 7}, {"servers", {{{"name", "web"}}}}, {"replaceImpact", json::array()}}}};
    show();
    EXPECT_TRUE(shown("text", "Enthaltene Server (1)"));
    EXPECT_FALSE(shown("button", "Ersetzen vorbereiten"));
    EXPECT_FALSE(shown("text", "0 Server bereits im Bestand"));
    click("button", "Vorhandene überspringen");
    const BackendRequest* request = sent("apply-import");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->args["id"], 7);  // a number stays a number
    EXPECT_EQ(request->args["mode"], "skip");
    EXPECT_FALSE(app->dialogs.preview);
}

TEST_F(ImportPreviewDialog, ReplacingOpensTheFormInPlaceOfThePreview) {
    app->dialogs.preview =
        json{{"kind", "preview-import"}, {"value", {{"id", "p1"}, {"replaceImpact", kReplaceImpact}}}};
    show();
    EXPECT_TRUE(shown("text", "2 Server bereits im Bestand"));
    // The preview has no servers key at all, which is shown as a count of zero.
    EXPECT_TRUE(shown("text", "Enthaltene Server (0)"));
    click("button", "Ersetzen vorbereiten");
    EXPECT_FALSE(app->dialogs.preview);
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Vorhandene Server ersetzen");
    EXPECT_EQ(app->dialogs.form->params["id"], "p1");
    EXPECT_EQ(app->dialogs.form->params["mode"], "replace");
    // Replacing sends nothing yet: the preview's id and the mode wait in the form's params.
    EXPECT_EQ(count_sent("apply-import"), 0);
}

TEST_F(ImportPreviewDialog, EscapeAndCloseSendNothing) {
    for (const bool escape : {true, false}) {
        app->dialogs.preview = json{{"kind", "preview-import"}, {"value", {{"id", 1}}}};
        show();
        if (escape) press_key(GLFW_KEY_ESCAPE);
        else click("button", "Schließen");
        show();
        EXPECT_FALSE(app->dialogs.preview) << escape;
    }
    // Checked after both rounds, so it covers Escape as well as the button.
    EXPECT_TRUE(log->sent.empty());
}

// The backup kind gets its own text and a single way forward. With targetKnown false there is no
// comparison, just the hint to unlock first.
TEST_F(ImportPreviewDialog, BackupPreviewPreparesTheRestoreForm) {
    app->dialogs.preview =
        json{{"kind", "preview-backup"}, {"value", {{"id", "b1"}, {"restoreImpact", {{"targetKnown", false}}}}}};
    show();
    EXPECT_TRUE(shown("text", "Auswirkungen auf dieses Gerät"));
    EXPECT_TRUE(shown(
        "text", "Der Zielbestand ist gesperrt. Zum Vergleichen den Tresor entsperren und die Vorschau erneut öffnen."));
    EXPECT_FALSE(shown("button", "Als neue Einträge importieren"));
    click("button", "Wiederherstellung vorbereiten");
    EXPECT_FALSE(app->dialogs.preview);
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "restore-backup");
    EXPECT_EQ(app->dialogs.form->params["id"], "b1");
}

}  // namespace
}  // namespace trelvik::testing
