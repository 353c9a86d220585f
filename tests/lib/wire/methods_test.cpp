/*
 * Checks the wire method table by name lookup and then as a whole. Sample names pin down that
 * being known, being a write and answering while locked are separate properties, and a final pass
 * over kMethods holds every entry to the rule that ties the last two together.
 */
#include "lib/wire/methods.hpp"

#include <gtest/gtest.h>

namespace trelvik::wire {
namespace {

TEST(WireMethods, LookupTellsWritesAndLockedMethodsApart) {
    struct Case {
        std::string_view name;
        bool known, write, locked;
    };
    // The last two names show that lookup is case-sensitive and that unknown names count neither
    // as writes nor as allowed while locked.
    for (const Case& c : {
             Case{"status", true, false, true},
             Case{"restore-backup", true, false, true},
             Case{"snapshot", true, false, false},
             Case{"save-server", true, true, false},
             Case{"team-cancel-invitation", true, true, false},
             Case{"team-edit-end", true, false, false},
             Case{"save-settings", true, false, false},  // changes settings, not the store's records
             Case{"Save-Server", false, false, false},
             Case{"", false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_method(c.name) != nullptr, c.known);
        EXPECT_EQ(is_write_method(c.name), c.write);
        EXPECT_EQ(answers_while_locked(c.name), c.locked);
    }
    // No write may answer while locked: it would change a store nobody unlocked.
    for (const auto& method : kMethods) EXPECT_FALSE(method.is_write() && method.while_locked) << method.name;
}

}  // namespace
}  // namespace trelvik::wire
