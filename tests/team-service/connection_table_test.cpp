// Which connection makes way for a new one at the bounds in all and per address.
#include "team-service/connection_table.hpp"

#include <gtest/gtest.h>

namespace trelvik::team {
namespace {

using Ids = std::vector<std::uint64_t>;

TEST(ConnectionTable, ANewConnectionTakesThePlaceOfTheOneWaitingLongestForARequest) {
    ConnectionTable table(3, 10);
    for (std::uint64_t id : {1, 2, 3}) EXPECT_TRUE(table.admit(id, "a").admitted);
    table.set_waiting(1, false);  // being served: never taken
    table.set_waiting(2, false);
    table.set_waiting(2, true);  // answered, waits again: now the youngest waiting
    auto admission = table.admit(4, "b");
    EXPECT_TRUE(admission.admitted);
    EXPECT_EQ(admission.evicted, Ids{3});
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.admit(5, "b").evicted, Ids{2});
    // Only connections in the middle of a request (1, and 4 and 5 once served) are left.
    table.set_waiting(4, false);
    table.set_waiting(5, false);
    auto refused = table.admit(6, "c");
    EXPECT_FALSE(refused.admitted);
    EXPECT_TRUE(refused.evicted.empty());
    EXPECT_EQ(table.size(), 3u);
}

TEST(ConnectionTable, AtTheBoundOfAnAddressOnlyItsOwnConnectionsMakeWay) {
    ConnectionTable table(100, 2);
    EXPECT_TRUE(table.admit(1, "other").admitted);  // waits longest, but another address
    EXPECT_TRUE(table.admit(2, "a").admitted);
    EXPECT_TRUE(table.admit(3, "a").admitted);
    auto admission = table.admit(4, "a");
    EXPECT_TRUE(admission.admitted);
    EXPECT_EQ(admission.evicted, Ids{2});
    EXPECT_EQ(table.count("a"), 2u);
    table.set_waiting(3, false);
    table.set_waiting(4, false);
    EXPECT_FALSE(table.admit(5, "a").admitted);
    EXPECT_TRUE(table.admit(6, "b").admitted);
    table.remove(3);
    EXPECT_TRUE(table.admit(7, "a").admitted);
    table.remove(42);  // unknown or already taken: nothing happens
    table.set_waiting(2, true);
    EXPECT_EQ(table.size(), 4u);
}

}  // namespace
}  // namespace trelvik::team
