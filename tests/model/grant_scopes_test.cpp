/*
 * Checks the text that scope_list_text makes from a grant's JSON scopes: known keys become German
 * labels, joined with ", ".
 */
#include "model/grant_scopes.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Elements keep their array order and unknown or non-text ones vanish together with their
// separator; a nested array is not searched. Anything but an array gives an empty text.
TEST(GrantScopes, ListedByLabelInArrayOrderSkippingUnknownValues) {
    struct Case {
        const char* name;
        json scopes;
        const char* expected;
    };
    const Case cases[] = {
        {"diagnostics and git", {"diagnostics", "git"}, "Diagnose, Git lesen"},
        {"array order kept", {"write", "diagnostics"}, "Änderungen mit Bestätigung, Diagnose"},
        {"inventory", {"catalog"}, "Bestandsverwaltung"},
        {"unknown key between leaves no gap", {"diagnostics", "shell", "git"}, "Diagnose, Git lesen"},
        {"non-text elements skipped", {nullptr, 3, "git", json::array({"write"})}, "Git lesen"},
        {"unknown only", {"root"}, ""},
        {"case matters", {"Git"}, ""},
        {"empty", json::array(), ""},
        {"not an array", "diagnostics", ""},
        {"missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scope_list_text(c.scopes), c.expected);
    }
}

}  // namespace
}  // namespace trelvik
