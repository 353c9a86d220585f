/*
 * Checks the form that asks for a file and then for its passphrase. file_passphrase_form() first
 * calls the file dialog, which is replaced here by a function that records the request and returns
 * a prepared answer. A chosen path goes into the form's params beside those of the caller; a
 * cancelled dialog or an unusable path opens no form. Each test sets the answer before the call,
 * because the dialog runs inside it.
 */
#include "app/file_passphrase_form.hpp"

#include "app_fixture.hpp"
#include "platform/file_dialogs.hpp"

namespace trelvik::testing {
namespace {

class FilePassphraseForm : public AppFixture {
protected:
    std::vector<FileDialogRequest> asked;
    // The path the dialog returns; nullopt means the user cancelled.
    std::optional<std::string> answer;

    void SetUp() override {
        AppFixture::SetUp();
        app->services.choose_file = [this](const FileDialogRequest& request) {
            asked.push_back(request);
            return answer;
        };
    }

    // Needs an open form, so the tests assert that there is one before calling it.
    std::vector<std::string> field_keys() const {
        std::vector<std::string> keys;
        for (const FormField& field : app->dialogs.form->fields) keys.push_back(field.key);
        return keys;
    }
};

// An existing file needs its passphrase only once, since a typing mistake shows when the file is
// opened.
TEST_F(FilePassphraseForm, OpenDialogGivesOnePassphraseFieldAndThePath) {
    answer = "/home/a/Sicherung 1.qvbackup";
    file_passphrase_form(*app, "Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Sicherung öffnen");
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].filter_name, "qvbackup");
    EXPECT_EQ(asked[0].extensions, std::vector<std::string>{"qvbackup"});
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Sicherung öffnen");
    EXPECT_EQ(app->dialogs.form->action, "preview-backup");
    EXPECT_EQ(field_keys(), std::vector<std::string>{"password"});
    EXPECT_EQ(app->dialogs.form->fields[0].label, "Passphrase für diese Datei");
    EXPECT_EQ(app->dialogs.form->fields[0].kind, FieldKind::Password);
    EXPECT_EQ(app->dialogs.form->params, trelvik::Json({{"path", "/home/a/Sicherung 1.qvbackup"}}));
}

// When saving, a mistyped passphrase would lock the user out of the new file, hence the repeat
// field. The checkbox appears because the params contain "private"; the backup form above has
// none.
TEST_F(FilePassphraseForm, SaveDialogAsksForARepeatAndPrivateParamsGetTheirCheckbox) {
    answer = "/tmp/export.qvserver";
    file_passphrase_form(*app, "Exportieren", "export-server", true, "qvserver", {{"id", "s1"}, {"private", false}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    // The qvserver kind also accepts qvkey, while qvbackup above accepts only itself.
    EXPECT_EQ(asked[0].extensions, (std::vector<std::string>{"qvserver", "qvkey"}));
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(field_keys(), (std::vector<std::string>{"password", "passwordRepeat", "private"}));
    EXPECT_EQ(app->dialogs.form->fields[2].kind, FieldKind::Checkbox);
    EXPECT_EQ(app->dialogs.form->fields[2].value, "false");
    EXPECT_EQ(app->dialogs.form->params,
              trelvik::Json({{"id", "s1"}, {"private", false}, {"path", "/tmp/export.qvserver"}}));
}

// Cancelling is no error: the form that was open stays, and no message appears.
TEST_F(FilePassphraseForm, CancelLeavesAnOpenFormAlone) {
    app->dialogs.open_form(Form::create("Offen", "save-note"));
    answer.reset();
    file_passphrase_form(*app, "Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Offen");
    EXPECT_TRUE(app->error_message.empty());
}

TEST_F(FilePassphraseForm, APathThatIsNotUtf8IsRefusedNotAltered) {
    // The bytes FF and FE occur nowhere in valid UTF-8. Replacing them would name a different
    // file, so the path is refused with a message.
    answer = std::string("/home/a/\xFF\xFE.qvbackup");
    file_passphrase_form(*app, "Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->error_message, "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.");
}

}  // namespace
}  // namespace trelvik::testing

namespace trelvik::testing {
namespace {

// The caller passes true, yet the box starts at "false": the param decides that there is a
// checkbox, not how it is set.
TEST_F(FilePassphraseForm, APrivateFlagInTheParamsStillStartsTheCheckboxUnticked) {
    answer = "/tmp/export.qvserver";
    file_passphrase_form(*app, "Exportieren", "export-server", true, "qvserver", {{"id", "s1"}, {"private", true}});
    ASSERT_TRUE(app->dialogs.form.has_value());
    ASSERT_EQ(app->dialogs.form->fields.size(), 3u);
    EXPECT_EQ(app->dialogs.form->fields[2].value, "false");
    app->dialogs.form->fields[0].value = "eins";
    app->dialogs.form->fields[1].value = "zwei";
    // The two entries are compared when the payload is built, so "eins" against "zwei" gives an
    // error before anything is sent.
    const FormPayload payload = app->dialogs.form->payload();
    EXPECT_EQ(payload.error, "Die Passphrasen stimmen nicht überein.");
}

}  // namespace
}  // namespace trelvik::testing
