/*
 * Sorts credential member names by their rank and checks the order that results, along with the
 * rank of an empty name.
 */
#include "model/credential_fields.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(CredentialFields, StableSortByRankKeepsEqualRanksInOrder) {
    std::vector<std::string> keys = {"url",      "secret",   "notes", "repositoryId", "name",
                                     "username", "serverId", "kind",  "Name"};
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return credential_field_rank(a) < credential_field_rank(b); });
    // url, notes and the capitalised Name leave in the order they came in, which std::sort would
    // not promise for equal ranks.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "serverId", "username", "secret", "repositoryId", "url",
                                              "notes", "Name"}));
    EXPECT_EQ(credential_field_rank(""), 6);
}

}  // namespace
}  // namespace trelvik
