#include "model/search.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(Search, NormalizeFoldsCaseAndGermanLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Straße", "strasse"},
        {"ÄRGER", "aerger"},
        {"Müller", "mueller"},
        {"mueller", "mueller"},
        {"ÖL Über", "oel ueber"},
        {"\u1E9E", "ss"},    // capital sharp s lowers to ß, then folds
        {"Señor", "señor"},  // other accents stay
        {"Élan", "élan"},
        {"\u0130stanbul", "i\u0307stanbul"},   // one character becomes two
        {"ΣΑΣ", "σασ"},                        // per character, no word-final form
        {"  Two  Spaces ", "  two  spaces "},  // no trimming or collapsing
        {"", ""},
        {"db-01.PROD", "db-01.prod"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_search_text(in), out) << in;
}

TEST(Search, NormalizeKeepsBytesThatAreNotUtf8) {
    const std::string bad = std::string("A\xFF") + "B\xC3";
    EXPECT_EQ(normalize_search_text(bad), std::string("a\xFF") + "b\xC3");
    EXPECT_EQ(normalize_search_text("\xC3\xC3\xA4"),
              "\xC3"
              "ae");  // a stray lead byte before ä
}

TEST(Search, TokensAreFoldedAndSplitAtUnicodeWhiteSpace) {
    EXPECT_EQ(search_tokens("  DB\u00A0Prod\tMüller "), (std::vector<std::string>{"db", "prod", "mueller"}));
    EXPECT_TRUE(search_tokens(" \u3000 ").empty());
}

TEST(Search, RecordMatchesTokens) {
    const json record = {{"name", "Web Prod"}, {"remote", "git@host:db.git"}, {"path", 42}, {"branch", "Straße"}};
    const std::vector<std::string_view> names = {"name", "remote", "path", "branch", "account", "notes"};
    // The joined, folded text is "web prod git@host:db.git strasse".
    struct Case {
        std::vector<std::string> tokens;
        bool match;
    };
    const Case cases[] = {
        {{}, true},
        {{"db", "prod"}, true},
        {{"prod", "db"}, true},
        {{"strasse"}, true},
        {{"db.git strasse"}, true},  // members are joined by one space
        {{"42"}, false},             // a number member is not joined
        {{"prod", "staging"}, false},
        {{"Prod"}, false},  // tokens come folded; compared byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tokens));
        EXPECT_EQ(record_matches_tokens(c.tokens, record, names), c.match);
    }
}

TEST(Search, RecordMatchesOnlyTheNamedMembersInTheirOrder) {
    const json record = {{"name", "Web"}, {"remote", "origin"}};
    EXPECT_FALSE(record_matches_tokens({"web"}, record, {"remote"}));
    EXPECT_TRUE(record_matches_tokens({"origin web"}, record, {"remote", "name"}));
    EXPECT_FALSE(record_matches_tokens({"web origin"}, record, {"remote", "name"}));
    EXPECT_TRUE(record_matches_tokens({}, json(nullptr), {"name"}));
    EXPECT_FALSE(record_matches_tokens({"a"}, json(nullptr), {"name"}));
}

}  // namespace
}  // namespace trelvik
