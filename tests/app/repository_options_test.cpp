/*
 * Runs update_repository_options over small forms and a fixed state, then looks at the value, kind
 * and options of the repository field. The function changes the form in place and notes in
 * repository_options_server which server it last worked for. That is why one test calls it
 * repeatedly on the same form, first with the server unchanged and then with another one.
 */
#include "app/repository_options.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// The gaps are deliberate: r3 has no name, and s3 has no repositories member at all.
const json kRepositoryState = {
    {"servers",
     json::array({{{"id", "s1"},
                   {"repositories", json::array({{{"id", "r1"}, {"name", "infra"}}, {{"id", "r2"}, {"name", "app"}}})}},
                  {{"id", "s2"}, {"repositories", json::array({{{"id", "r3"}}})}},
                  {{"id", "s3"}}})}};

// The order of the fields matters, as the tests reach the server as fields[0] and the repository
// as fields[1]. The repository starts as Text, so finding Select later proves the conversion.
Form credential_form(std::string server, std::string repository, std::string action = "save-credential") {
    return Form::create("Zugang", std::move(action))
        .field("serverId", "Server", server, FieldKind::Select)
        .field("repositoryId", "Repository", repository, FieldKind::Text);
}

std::vector<SelectOption> options_of(const Form& form) { return form.fields[1].options; }

TEST(RepositoryOptions, FirstBuildKeepsARepositoryOfTheServerAndClearsAnother) {
    struct Case {
        const char* name;
        std::string repository;
        std::string expected;
    };
    // r3 exists in the state but under s2, so a form for s1 loses it and ends with an empty value,
    // while r2 survives.
    const Case cases[] = {{"belongs", "r2", "r2"}, {"of another server", "r3", ""}, {"none", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form = credential_form("s1", c.repository);
        update_repository_options(form, kRepositoryState);
        EXPECT_EQ(form.fields[1].value, c.expected);
        EXPECT_EQ(form.fields[1].kind, FieldKind::Select);
        EXPECT_EQ(options_of(form),
                  (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"r1", "infra"}, {"r2", "app"}}));
        EXPECT_EQ(form.repository_options_server, "s1");
    }
}

TEST(RepositoryOptions, AnotherServerClearsTheRepositoryAndOffersItsOwn) {
    Form form = credential_form("s1", "r1");
    update_repository_options(form, kRepositoryState);
    EXPECT_EQ(form.fields[1].value, "r1");
    update_repository_options(form, kRepositoryState);  // unchanged server: the choice stays
    EXPECT_EQ(form.fields[1].value, "r1");
    // The form still remembers s1 here, so the next call sees a change: r1 is dropped and only r3
    // of s2 is offered.
    form.fields[0].value = "s2";
    update_repository_options(form, kRepositoryState);
    EXPECT_EQ(form.fields[1].value, "");
    // A repository without a name gets an empty label, not its id.
    EXPECT_EQ(options_of(form), (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"r3", ""}}));
}

TEST(RepositoryOptions, AServerWithoutRepositoriesOffersOnlyTheFirstChoice) {
    Form credential = credential_form("s3", "");
    update_repository_options(credential, kRepositoryState);
    EXPECT_EQ(options_of(credential), (std::vector<SelectOption>{{"", "Nicht zugeordnet"}}));
    // A server missing from the state counts as one without repositories. The first choice has its
    // own text for assign-key.
    Form key = credential_form("gone", "", "assign-key");
    update_repository_options(key, kRepositoryState);
    EXPECT_EQ(options_of(key), (std::vector<SelectOption>{{"", "SSH-Zugang des Servers"}}));
}

TEST(RepositoryOptions, OtherFormsAndFormsWithoutServerAreLeftAlone) {
    // r3 does not belong to s1, so a handled action would have cleared it; its survival shows the
    // form was skipped.
    Form other = credential_form("s1", "r3", "save-note");
    update_repository_options(other, kRepositoryState);
    EXPECT_EQ(other.fields[1].value, "r3");
    EXPECT_FALSE(other.repository_options_server);

    Form no_server =
        Form::create("Zugang", "save-credential").field("repositoryId", "Repository", "r3", FieldKind::Text);
    update_repository_options(no_server, kRepositoryState);
    EXPECT_EQ(no_server.fields[0].value, "r3");
    EXPECT_FALSE(no_server.repository_options_server);

    // Without a repository field there is nothing to fill, yet the server is still remembered.
    Form no_repository = Form::create("Zugang", "save-credential").field("serverId", "Server", "s1", FieldKind::Text);
    update_repository_options(no_repository, kRepositoryState);
    EXPECT_EQ(no_repository.repository_options_server, "s1");
}

}  // namespace
}  // namespace trelvik
