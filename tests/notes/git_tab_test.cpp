/*
 * Checks the Git tab of a server: the rows of its repositories, the search, the forms behind the
 * buttons and the jump to the credentials page. The repositories differ in the fields they carry,
 * so counting nodes tells how many rows drew a detail. Data reaches the page through the store
 * given to show, or through app->views, where a change needs another frame before it can be seen.
 */
#include "page_fixture.hpp"

namespace trelvik::testing {
namespace {

// Null leaves the repositories key out, which is how the tests get a server with none assigned.
json server_with_repositories(json repositories) {
    json server = {{"id", "s1"}, {"name", "alpha"}, {"host", "10.0.0.1"}};
    if (!repositories.is_null()) server["repositories"] = std::move(repositories);
    return json::array({server});
}

// Passed to show as extra, so the keys list lands at the top level of the state, beside the
// servers, where a repository's keyId refers to it.
const json kKeys = {{"keys", json::array({{{"id", "k1"}, {"name", "deploy"}}})}};

const json kRepositories = json::array({
    {{"id", "g1"}, {"name", "repo10"}, {"remote", "git@host:r10.git"}, {"branch", "main"}, {"path", ""}},
    {{"id", "g2"}, {"name", "repo2"}, {"branch", "develop"}, {"keyId", "k1"}, {"notes", "Nur lesen"}},
    {{"id", "g3"}, {"name", "Repo1"}, {"path", "/srv/app"}, {"account", "git"}, {"keyId", "weg"}},
});

class GitTab : public PageTest {};

TEST_F(GitTab, RowsInNaturalOrderWithTheirDetails) {
    show(Page::Git, server_with_repositories(kRepositories), "s1", kKeys);
    std::vector<std::string> names;
    for (const std::string& label : labels("text"))
        if (label == "repo10" || label == "repo2" || label == "Repo1") names.push_back(label);
    // Numbers compare by value, 1 < 2 < 10. Plain byte order would give Repo1, repo10, repo2, and
    // the stored order begins with repo10.
    EXPECT_EQ(names, (std::vector<std::string>{"Repo1", "repo2", "repo10"}));
    EXPECT_EQ(count("button", "Remote kopieren"), 1);  // only repo10 has a remote
    EXPECT_EQ(count("text", "Checkout"), 1);           // repo10's empty path shows none
    EXPECT_TRUE(shown("text", "/srv/app"));
    EXPECT_EQ(count("text", "SSH-Schlüssel: deploy"), 1);  // "weg" names no key
    EXPECT_TRUE(shown("text", "Nur lesen"));
    EXPECT_TRUE(shown("link", "Zugänge dieses Servers öffnen"));
}

TEST_F(GitTab, SearchAndItsResetInTheSameFrame) {
    show(Page::Git, server_with_repositories(kRepositories), "s1", kKeys);
    EXPECT_FALSE(shown("button", "Suche zurücksetzen"));
    // Among these records "main" occurs only as the branch of repo10, so the hit shows that
    // branches are searched.
    app->views.documentation.repository_search = "main";
    frame();
    EXPECT_TRUE(shown("text", "repo10"));
    EXPECT_FALSE(shown("text", "repo2"));
    app->views.documentation.repository_search = "deploy";  // the key's name is not searched
    frame();
    EXPECT_TRUE(shown("text", "Keine Repositories für diese Suche gefunden."));
    click("button", "Suche zurücksetzen");
    // No frame() follows the click: the rows and the button must already agree with the emptied
    // search when it returns.
    EXPECT_TRUE(shown("text", "repo2"));
    EXPECT_FALSE(shown("button", "Suche zurücksetzen"));
}

TEST_F(GitTab, NoRepositoriesStillOffersTheCredentialsLink) {
    show(Page::Git, server_with_repositories(nullptr));
    EXPECT_TRUE(shown("text", "Diesem Server sind noch keine Git-Repositories zugeordnet."));
    EXPECT_FALSE(shown("textbox", "Name, Remote, Pfad, Branch, Konto oder Notizen suchen"));
    // Leftovers of an earlier visit to the credentials page. Search and kind could hide this
    // server's credentials, so the link has to empty both, while the server filter must end up at
    // s1.
    app->views.list_searches.credential_search = "alt";
    app->views.list_searches.credential_kind_filter = "token";
    app->views.list_searches.credential_server_filter = "s1";
    click("link", "Zugänge dieses Servers öffnen");
    EXPECT_EQ(app->nav.page(), Page::Credentials);
    EXPECT_EQ(app->views.list_searches.credential_search, "");
    EXPECT_EQ(app->views.list_searches.credential_kind_filter, "");
    EXPECT_EQ(app->views.list_searches.credential_server_filter, "s1");
}

TEST_F(GitTab, AssignOpensTheFormWithItsDefaults) {
    show(Page::Git, server_with_repositories(nullptr), "s1", kKeys);
    click("button", "Repository zuordnen");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Repository speichern");
    // The values hold these two defaults and no id, as there is no stored repository yet.
    EXPECT_EQ(app->dialogs.form->values, json({{"account", "git"}, {"branch", "main"}}));
    for (const FormField& field : app->dialogs.form->fields)
        if (field.key == "keyId") {
            // The store does have a key, k1, but a new repository starts without one selected.
            EXPECT_EQ(field.value, "");
        }
}

TEST_F(GitTab, RowActions) {
    // With a single row each row button exists once, so the clicks below can only mean g1.
    show(Page::Git, server_with_repositories(json::array({kRepositories[0]})), "s1", kKeys);
    click("button", "Zuordnung entfernen");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "remove-repository");
    EXPECT_EQ(app->dialogs.form->params["serverId"], "s1");
    EXPECT_EQ(app->dialogs.form->params["id"], "g1");
    close_form();
    click("button", "Zugang hinzufügen");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "save-credential");
    // A new credential is tied to the repository and its server through the form's values, whereas
    // the removal above names both in the params.
    EXPECT_EQ(app->dialogs.form->values, json({{"kind", "token"}, {"repositoryId", "g1"}, {"serverId", "s1"}}));
}

TEST_F(GitTab, ReadOnlyStoreCopiesButChangesNothing) {
    show(Page::Git, server_with_repositories(json::array({kRepositories[0]})), "s1", kKeys,
         {{"id", "local"}, {"revision", 7}, {"readOnly", true}});
    for (const char* label : {"Repository zuordnen", "Bearbeiten", "Zugang hinzufügen", "Zuordnung entfernen"})
        EXPECT_FALSE(enabled("button", label)) << label;
    // Copying only reads the record, so it keeps working on a read-only store.
    click("button", "Remote kopieren");
    EXPECT_EQ(clipboard.text, "git@host:r10.git");
    EXPECT_EQ(app->info_message, "Kopiert.");
}

}  // namespace
}  // namespace trelvik::testing
