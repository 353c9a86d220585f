// The vault pages drawn headless against a recording backend: which controls
// take clicks and what a click sends or opens.
#include "../app/app_fixture.hpp"

namespace trelvik::testing {
namespace {

// Sample state with k1 used twice, by the first server and by its repository r1, while k2 is
// archived and used nowhere. The tests read these differences back from row labels such as "2
// Verwendungen" and "0 Verwendungen".
json vault_state(bool read_only = false) {
    json state = sample_state({{"id", "local"}, {"revision", 7}, {"readOnly", read_only}});
    state["servers"][0]["keyId"] = "k1";
    state["servers"][0]["repositories"] = json::array({{{"id", "r1"}, {"name", "deploy"}, {"keyId", "k1"}}});
    state["keys"] = json::array({{{"id", "k1"}, {"name", "ops"}, {"publicKey", "ssh-ed25519 AAAA"}},
                                 {{"id", "k2"}, {"name", "alt"}, {"archived", true}}});
    state["privateKeyIds"] = json::array({"k1"});
    // c2 has no serverId and an empty username, the two gaps that the "Ohne Serverzuordnung" text
    // and the disabled account copy depend on. Neither entry names a kind, and their rows read
    // "Passwort".
    state["credentials"] = json::array({{{"id", "c1"}, {"name", "Registry"}, {"username", "ci"}, {"serverId", "s1"}},
                                        {{"id", "c2"}, {"name", "Mail"}, {"username", ""}}});
    return state;
}

class VaultPages : public AppFixture {
protected:
    HeadlessGui gui;
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) gui.frame(*app);
    }
    // A missing control fails the test here as well as returning false, so
    // EXPECT_FALSE(enabled(...)) cannot pass just because a label changed.
    bool enabled(const std::string& role, const std::string& label) {
        const AccessNode* node = HeadlessGui::node(role, label);
        EXPECT_TRUE(node) << role << " " << label;
        return node && node->enabled;
    }
    // What the page sent, without the timed "status" and "activity".
    std::vector<std::string> page_requests() const {
        // Collects what was sent so far without emptying the log, so last_sent() still works
        // afterwards, and a comparison with a single method also proves that the earlier clicks
        // sent nothing.
        std::vector<std::string> methods;
        for (const std::string& method : sent_methods())
            if (method != "status" && method != "activity") methods.push_back(method);
        return methods;
    }
    // The open form's params without the write context the frame stamps on them.
    json form_params() const {
        // Works on a copy, so the open form keeps its write context. The form must be open:
        // callers assert has_value() first.
        json params = app->dialogs.form->params;
        params.erase("contextId");
        params.erase("baseRevision");
        return params;
    }
    void close_form() {
        app->dialogs.close_form();
        frames();
    }
    void click(const std::string& role, const std::string& label) {
        gui.click_node(*app, role, label);
        frames();
    }
};

TEST_F(VaultPages, ReadOnlyStoreKeepsRevealAndCopyButNotChanges) {
    unlock(vault_state(true));
    app->nav.open(Page::AllCredentials);
    frames();
    EXPECT_FALSE(enabled("button", "Zugang hinzufügen"));
    click("row", "Registry, Passwort, ci");
    EXPECT_EQ(app->views.list_searches.selected_credential, "c1");
    EXPECT_FALSE(enabled("button", "Bearbeiten"));
    EXPECT_FALSE(enabled("button", "Löschen"));
    EXPECT_TRUE(enabled("button", "Geheimnis von Registry kopieren"));
    EXPECT_FALSE(enabled("button", "Konto von Mail kopieren")) << "no account to copy";

    click("button", "Geheimnis anzeigen");
    ASSERT_EQ(page_requests(), std::vector<std::string>{"reveal-credential"});
    EXPECT_EQ(last_sent().args, (json{{"id", "c1"}}));
    // The same request serves showing and copying; this flag tells them apart when the reply
    // comes.
    EXPECT_FALSE(app->secrets.copy_on_reveal());
    // One reveal at a time: every secret control waits for the reply.
    EXPECT_FALSE(enabled("button", "Geheimnis anzeigen"));
    EXPECT_FALSE(enabled("button", "Geheimnis von Registry kopieren"));
    EXPECT_FALSE(enabled("button", "Geheimnis von Mail kopieren"));
}

// In the wide layout a row's account and copy buttons stand on the row's own line.
TEST_F(VaultPages, CopyButtonsSitOnTheRowsLine) {
    unlock(vault_state());
    app->nav.open(Page::AllCredentials);
    frames();
    ASSERT_TRUE(HeadlessGui::shown("text", "ci")) << "the wide layout has its account column";
    const AccessNode* row = HeadlessGui::node("row", "Registry, Passwort, ci");
    ASSERT_TRUE(row);
    for (const char* copy : {"Konto von Registry kopieren", "Geheimnis von Registry kopieren"}) {
        SCOPED_TRACE(copy);
        const AccessNode* button = HeadlessGui::node("button", copy);
        ASSERT_TRUE(button);
        // Compares top edges: a button wrapped onto a second line would have a larger y.
        EXPECT_FLOAT_EQ(button->rect.y, row->rect.y);
    }
}

TEST_F(VaultPages, CopyButtonsAndTheRowsActions) {
    unlock(vault_state());
    app->nav.open(Page::AllCredentials);
    frames();
    click("button", "Konto von Registry kopieren");
    EXPECT_EQ(clipboard.text, "ci");
    EXPECT_FALSE(app->secrets.clipboard_guard.armed()) << "an account is a plain copy";

    click("button", "Geheimnis von Mail kopieren");
    // Still one request: copying the account took "ci" from the state and asked for nothing.
    EXPECT_EQ(page_requests(), std::vector<std::string>{"reveal-credential"});
    EXPECT_EQ(last_sent().args, (json{{"id", "c2"}}));
    EXPECT_TRUE(app->secrets.copy_on_reveal()) << "the reply is copied, not shown";
    push_ok("reveal-credential", "s3cr3t");
    frames();
    EXPECT_EQ(clipboard.text, "s3cr3t");
    EXPECT_FALSE(app->secrets.revealed.shown());

    click("row", "Mail, Passwort, ");
    EXPECT_TRUE(HeadlessGui::shown("text", "Ohne Serverzuordnung"));
    click("button", "Löschen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "delete-credential");
    EXPECT_EQ(form_params(), (json{{"id", "c2"}}));
    close_form();

    // A search that hides the selected row drops the selection for good.
    app->views.list_searches.credential_search = "registry";
    // "registry" matches c1 but not the selected c2, so this draw clears the selection; emptying
    // the search again brings the row back but not the selection.
    frames();
    EXPECT_EQ(app->views.list_searches.selected_credential, "");
    app->views.list_searches.credential_search.clear();
    frames();
    EXPECT_EQ(app->views.list_searches.selected_credential, "");
}

// Opens the tab of s2 while the list's own server filter still says s1, to show that the tab wins
// over the filter.
TEST_F(VaultPages, ServerTabPresetsTheServerAndCountsOnlyTheKindFilter) {
    unlock(vault_state());
    app->nav.open_for_server("s2", Page::Credentials);
    app->views.list_searches.credential_server_filter = "s1";
    app->views.list_searches.credential_kind_filter = "token";
    frames();
    // Two filters are set, but the tab fixes the server, so only "token" counts; otherwise this
    // would read "Filter (2)".
    EXPECT_TRUE(HeadlessGui::shown("button", "Filter (1)"));
    EXPECT_TRUE(HeadlessGui::shown("text", "Kein Zugang entspricht der Suche und den gewählten Filtern."));
    app->views.list_searches.credential_kind_filter.clear();
    frames();
    // With the kind filter gone the list is empty for another reason: c1 belongs to s1 and c2 to
    // no server. The leftover s1 filter does not turn this into the no-match text.
    EXPECT_TRUE(HeadlessGui::shown("text", "Für diesen Server sind noch keine Zugänge hinterlegt."));
    click("button", "Zugang hinzufügen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "save-credential");
    // The new entry takes s2 from the tab, not s1 from the filter.
    EXPECT_EQ(app->dialogs.form->values, (json{{"serverId", "s2"}, {"kind", "password"}}));
}

TEST_F(VaultPages, KeyDetailAssignsReleasesAndArchives) {
    unlock(vault_state());
    app->nav.open_for_server("s1", Page::Keys);
    frames();
    // Two uses: the keyId of s1 and that of its repository r1, listed below as one link each.
    EXPECT_TRUE(HeadlessGui::shown("row", "ops, Privat, 2 Verwendungen"));
    EXPECT_FALSE(HeadlessGui::shown("row", "alt, Metadaten · Archiv, 0 Verwendungen")) << "not used by this server";
    click("row", "ops, Privat, 2 Verwendungen");
    EXPECT_TRUE(HeadlessGui::shown("link", "alpha / SSH-Zugang"));
    EXPECT_TRUE(HeadlessGui::shown("link", "alpha / Git: deploy"));

    click("button", "Zuordnung zu alpha / Git: deploy lösen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    // Releasing a key is an assignment with remove set; repositoryId tells which of the two uses
    // is meant.
    EXPECT_EQ(form_params(), (json{{"keyId", "k1"}, {"serverId", "s1"}, {"repositoryId", "r1"}, {"remove", true}}));
    close_form();

    click("button", "Server / Git zuordnen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "SSH-Schlüssel zuordnen");
    frames();  // the dialog computes its summary while drawn
    // k1 is already the key of alpha, so the expected key, the previous one and the chosen one are
    // the same here.
    EXPECT_EQ(app->dialogs.form->params["expectedKeyId"], "k1");
    EXPECT_EQ(app->dialogs.form->message,
              "Server: alpha\nBisheriger SSH-Schlüssel: ops\nAusgewählter SSH-Schlüssel: ops");
    close_form();

    app->nav.open(Page::AllKeys);  // the server's header has a "Mehr" of its own
    frames();
    // No row is clicked on this page: the key chosen on the server tab is still selected.
    click("button", "Mehr");
    click("menuitem", "Archivieren");
    // Archiving is sent without a form, and as the only request: the two dialogs closed above sent
    // nothing.
    EXPECT_EQ(page_requests(), std::vector<std::string>{"archive-key"});
    EXPECT_EQ(last_sent().args["id"], "k1");
}

TEST_F(VaultPages, ArchivedKeyExportsButCannotBeAssigned) {
    unlock(vault_state());
    app->nav.open(Page::AllKeys);
    frames();
    click("row", "alt, Metadaten · Archiv, 0 Verwendungen");
    EXPECT_TRUE(HeadlessGui::shown("text", "Keinem Server oder Repository zugeordnet."));
    EXPECT_FALSE(enabled("button", "Server / Git zuordnen"));
    EXPECT_TRUE(enabled("button", "Mehr"));
    click("button", "Exportieren");
    // k2 carries no publicKey and is missing from privateKeyIds, so only the key package remains
    // to export.
    EXPECT_FALSE(enabled("menuitem", "Öffentlich exportieren"));
    EXPECT_TRUE(enabled("menuitem", "Schlüsselpaket exportieren"));
    EXPECT_FALSE(enabled("menuitem", "Privaten Schlüssel exportieren"));
}

// Adds a scripted file chooser: asked records the requests and answer is what the chooser returns.
// It is not the app's own dialogs member, which holds the open form.
class KeyFileImport : public VaultPages {
protected:
    ScriptedFileDialogs dialogs;
};

TEST_F(KeyFileImport, TheImportMenuOpensTheKeyFileInTheVault) {
    unlock(vault_state());
    frames();
    click("button", "Importieren");
    click("menuitem", "SSH-Schlüssel");  // cancelled
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "SSH-Schlüssel wählen");
    EXPECT_TRUE(dialogs.asked[0].extensions.empty());
    EXPECT_FALSE(app->dialogs.form.has_value());

    dialogs.answer = "/home/ops/.ssh/id_ed25519";
    click("button", "Importieren");
    click("menuitem", "SSH-Schlüssel");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "import-key");
    // Started outside a server, the import carries an empty serverId, and the message names the
    // vault as its target.
    EXPECT_EQ(form_params(), (json{{"path", "/home/ops/.ssh/id_ed25519"}, {"serverId", ""}}));
    EXPECT_EQ(app->dialogs.form->message, "Ziel: Schlüsseltresor des aktuellen Arbeitsbereichs");

    // The byte 0xff cannot occur in UTF-8. The escape ends at the dot, because a dot is not a
    // hexadecimal digit.
    dialogs.answer = std::string("/tmp/\xff.key");
    // The earlier form has to go first, or has_value() below would still be true from it.
    close_form();
    click("button", "Importieren");
    click("menuitem", "SSH-Schlüssel");
    EXPECT_FALSE(app->dialogs.form.has_value()) << "a path that is not UTF-8 names another file once altered";
    EXPECT_EQ(app->error_message, "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.");
}

TEST_F(KeyFileImport, PublicKeyExportSuggestsTheKeyNameAndSendsAtOnce) {
    unlock(vault_state());
    app->nav.open(Page::AllKeys);
    frames();
    click("row", "ops, Privat, 2 Verwendungen");
    dialogs.answer = "/tmp/ops.pub";
    click("button", "Exportieren");
    click("menuitem", "Öffentlich exportieren");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_TRUE(dialogs.asked[0].save);
    EXPECT_EQ(dialogs.asked[0].default_name, "ops.pub");
    // No form comes between: the chosen path goes straight into the request.
    EXPECT_EQ(page_requests(), std::vector<std::string>{"export-public"});
    EXPECT_EQ(last_sent().args, (json{{"id", "k1"}, {"path", "/tmp/ops.pub"}}));
}

}  // namespace
}  // namespace trelvik::testing
