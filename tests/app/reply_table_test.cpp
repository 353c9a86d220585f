#include "app/reply_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/wire/methods.hpp"

namespace trelvik {
namespace {

// The application's table extends the wire's by name: a wire method without an
// entry would fall to the generic success, an entry without a wire method is dead.
TEST(ReplyTable, CoversExactlyTheWireMethods) {
    std::set<std::string_view> names;
    for (const ReplyEntry& entry : method_replies()) {
        EXPECT_NE(wire::find_method(entry.name), nullptr) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " is listed twice";
        EXPECT_NE(entry.on_success, nullptr) << entry.name;
    }
    for (const auto& method : wire::kMethods) EXPECT_TRUE(names.contains(method.name)) << method.name;
    EXPECT_EQ(find_reply("no-such-method"), nullptr);
}

// Notifications answer no request: a name shared with a method would let a stale
// reply of that method pass the generation check.
TEST(ReplyTable, NotificationsAreNoMethods) {
    for (const ReplyEntry& entry : notification_replies()) {
        EXPECT_EQ(wire::find_method(entry.name), nullptr) << entry.name;
        EXPECT_TRUE(is_notification(entry.name)) << entry.name;
        EXPECT_NE(entry.on_success, nullptr) << entry.name;
    }
    for (const auto& method : wire::kMethods) EXPECT_FALSE(is_notification(method.name)) << method.name;
    // Each notification the link passes on has its entry here (beside the link's own "fatal").
    for (std::string_view name : wire::kNotifications) EXPECT_TRUE(is_notification(name)) << name;
}

// A refused write leaves the shown state possibly stale: it is asked for again.
TEST(ReplyTable, EveryWriteRefreshesAfterAnError) {
    for (const auto& method : wire::kMethods) {
        if (!method.is_write()) continue;
        const ReplyEntry* entry = find_reply(method.name);
        ASSERT_NE(entry, nullptr) << method.name;
        EXPECT_TRUE(entry->on_error.refresh) << method.name;
        EXPECT_EQ(entry->on_error.first, nullptr) << method.name << ": nothing may end its error handling early";
    }
}

}  // namespace
}  // namespace trelvik
