/*
 * Covers the two lookups for repositories: filtered_repositories, which searches and sorts the
 * list, and repository_key, which finds the key a repository refers to. Both return pointers to
 * JSON values, and the key lookup gives null when nothing fits.
 */
#include "model/repositories.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Reduces a result to names for comparison; an entry without a name shows as "-".
std::vector<std::string> names(const std::vector<const json*>& list) {
    std::vector<std::string> out;
    for (const json* r : list) out.push_back(r->value("name", "-"));
    return out;
}

TEST(Repositories, SearchAndNaturalOrder) {
    const json repositories = json::array({
        {{"id", "1"}, {"name", "repo10"}, {"branch", "main"}},
        {{"id", "2"}, {"name", "repo2"}, {"branch", "develop"}, {"notes", "Hauptzweig für Müller"}},
        {{"id", "3"}, {"name", "Repo1"}, {"remote", "git@host:maintenance.git"}, {"keyId", "k1"}},
        {{"id", "4"}, {"path", "/srv/app"}},
    });
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected;
    };
    // Natural order ignores case and reads digits as numbers, so 1, 2, 10 and not 1, 10, 2. The
    // query main finds repo10 by its branch and Repo1 by "maintenance" in its remote.
    const std::vector<Case> cases = {
        {"no query: missing name first, then natural order", "", {"-", "Repo1", "repo2", "repo10"}},
        {"any member", "main", {"Repo1", "repo10"}},
        {"folded notes", "mueller", {"repo2"}},
        {"path", "/srv", {"-"}},
        {"every word", "repo main", {"Repo1", "repo10"}},
        {"nothing", "xyz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(filtered_repositories(repositories, c.query)), c.expected) << c.name;
    // JSON null in place of the list counts as empty.
    EXPECT_TRUE(filtered_repositories(nullptr, "").empty());
}

// Ids are compared with their JSON type: the number 2 finds its key, the text "2" does not.
TEST(Repositories, KeyLookupByJsonValue) {
    const json state = {
        {"keys",
         json::array({{{"id", "k1"}, {"name", "deploy"}}, {{"id", 2}, {"name", "zahl"}}, {{"name", "ohne id"}}})}};
    EXPECT_EQ((*repository_key(state, {{"keyId", "k1"}}))["name"], "deploy");
    EXPECT_EQ((*repository_key(state, {{"keyId", 2}}))["name"], "zahl");
    EXPECT_EQ(repository_key(state, {{"keyId", "2"}}), nullptr);
    EXPECT_EQ(repository_key(state, {{"keyId", "gone"}}), nullptr);
    EXPECT_EQ(repository_key(state, json::object()), nullptr);  // never the key without an id
    EXPECT_EQ(repository_key(json::object(), {{"keyId", "k1"}}), nullptr);
}

}  // namespace
}  // namespace trelvik
