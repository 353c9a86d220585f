/*
 * Holds SortedFlatMap against std::map: the same operations go to both, and the members must come
 * out equal in keys, values and order. Further tests compare the results of bulk building with
 * fixed lists or with a std::map filled from the same members. The helpers copy either map into a
 * vector of pairs, so that one comparison covers content and order. The key list is shared by the
 * insertion and erasure tests, with the index of a key as its value.
 */
#include "lib/json/sorted_flat_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvik::json_tree {
namespace {

using Map = SortedFlatMap<std::string, int>;
using Reference = std::map<std::string, int, std::less<>>;

// Copies in iteration order, without sorting, so a map that keeps its members in the wrong order
// fails the comparison.
std::vector<std::pair<std::string, int>> members_of(const Map& map) { return {map.begin(), map.end()}; }
std::vector<std::pair<std::string, int>> members_of(const Reference& map) { return {map.begin(), map.end()}; }

// Keys in an order that needs insertions in front, in the middle and at the end, with
// the byte orders a tree map keeps: prefixes, upper before lower case, bytes above 0x7F
// after ASCII, an empty key and a NUL inside a key.
const std::vector<std::string> kKeys = {
    "name", "id", "zone", "", "Name", "n", "name2", "\xC3\xA4nderung", "~", std::string("na\0me", 5), "a", "name1",
};

TEST(SortedFlatMap, KeepsTheOrderAndLookupsOfATreeMap) {
    Map map;
    Reference reference;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        map[kKeys[i]] = static_cast<int>(i);
        reference[kKeys[i]] = static_cast<int>(i);
    }
    // Again, in reverse: every key is there already.
    for (std::size_t i = kKeys.size(); i-- > 0;) {
        // The refused value is -1, which no key has. If one of these calls overwrote a member, the
        // comparison after the loop would show it.
        EXPECT_FALSE(map.emplace(kKeys[i], -1).second) << kKeys[i];
        EXPECT_FALSE(map.try_emplace(kKeys[i], -1).second) << kKeys[i];
    }
    EXPECT_EQ(members_of(map), members_of(reference));
    for (const auto& key : kKeys) {
        ASSERT_NE(map.find(std::string_view(key)), map.end()) << key;
        EXPECT_EQ(map.find(key)->second, reference.at(key));
        EXPECT_EQ(map.count(key), 1U);
    }
    // The absent keys fall just beside present ones: "nam" is a prefix of "name", "name0" would
    // stand between "name" and "name1", "zz" follows "zone", and the last is the first byte of a
    // longer key. A lookup that takes the nearest position without comparing the key would find
    // them.
    for (std::string_view absent : {"nam", "name0", "zz", "\xC3"}) {
        EXPECT_EQ(map.find(absent), map.end()) << absent;
        EXPECT_FALSE(map.contains(absent));
        EXPECT_THROW(static_cast<void>(map.at(absent)), std::out_of_range);
    }
}

TEST(SortedFlatMap, ErasesAsATreeMapDoes) {
    Map map;
    Reference reference;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        map.emplace(kKeys[i], static_cast<int>(i));
        reference.emplace(kKeys[i], static_cast<int>(i));
    }
    EXPECT_EQ(map.erase(std::string("name")), 1U);
    EXPECT_EQ(map.erase(std::string("name")), 0U);
    reference.erase("name");
    auto after = map.erase(map.find(std::string("a")));
    reference.erase("a");
    // Erasing by iterator returns the member that follows. In byte order the keys begin "",
    // "Name", "a", "id", so after "a" comes "id". The iterator is compared before the next erase,
    // which may invalidate it.
    EXPECT_EQ(after, map.find(std::string("id")));
    // Takes out "" and "Name", now the first two.
    map.erase(map.begin(), map.begin() + 2);
    reference.erase(reference.begin(), std::next(reference.begin(), 2));
    EXPECT_EQ(members_of(map), members_of(reference));
}

TEST(SortedFlatMap, BuiltFromARangeKeepsTheFirstOfARepeatedKeyAsATreeMap) {
    const std::vector<std::pair<std::string, int>> members = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}};
    const Map map(members.begin(), members.end());
    const Reference reference(members.begin(), members.end());
    // Both must hold a=2, b=1, c=4: the later b=3 and a=5 are dropped.
    EXPECT_EQ(members_of(map), members_of(reference));

    Map grown{{"b", 10}, {"d", 11}};
    Reference grown_reference{{"b", 10}, {"d", 11}};
    grown.insert(members.begin(), members.end());
    grown_reference.insert(members.begin(), members.end());
    // Members already in the map win over the range as well: b stays 10 and d stays 11, while a=2
    // and c=4 are added.
    EXPECT_EQ(members_of(grown), members_of(grown_reference));
}

// Which value survives depends on the order given, not on the sorted order. From b=1, a=2, b=3,
// a=4, KeepLast makes a=4, b=3 and KeepFirst makes a=2, b=1, so sorting must not lose track of
// which equal key came first.
TEST(SortedFlatMap, TakesMembersInAnyOrderKeepingTheChosenOfARepeatedKey) {
    struct Case {
        std::vector<std::pair<std::string, int>> members;
        Repeated repeated;
        std::vector<std::pair<std::string, int>> expected;
    } cases[] = {
        {{{"a", 1}, {"b", 2}}, Repeated::KeepLast, {{"a", 1}, {"b", 2}}},
        {{{"c", 1}, {"b", 2}, {"a", 3}}, Repeated::KeepLast, {{"a", 3}, {"b", 2}, {"c", 1}}},
        {{{"a", 1}, {"a", 2}, {"a", 3}}, Repeated::KeepLast, {{"a", 3}}},
        {{{"a", 1}, {"a", 2}, {"a", 3}}, Repeated::KeepFirst, {{"a", 1}}},
        {{{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}}, Repeated::KeepLast, {{"a", 4}, {"b", 3}}},
        {{{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}}, Repeated::KeepFirst, {{"a", 2}, {"b", 1}}},
        {{}, Repeated::KeepLast, {}},
    };
    for (auto& c : cases) {
        // A copy, so the table row stays as written whatever from_members does to the range it is
        // given.
        auto members = c.members;
        const Map map = Map::from_members(members.begin(), members.end(), c.repeated);
        EXPECT_EQ(members_of(map), c.expected);
    }
}

// The numbers run downwards, but keys compare as text, where "key10" comes before "key2". The
// input is therefore not an exact reversal of the result and needs a real sort.
TEST(SortedFlatMap, SortsManyMembersGivenInReverse) {
    std::vector<std::pair<std::string, int>> members;
    Reference reference;
    for (int i = 100000; i-- > 0;) {
        members.emplace_back("key" + std::to_string(i), i);
        reference.emplace("key" + std::to_string(i), i);
    }
    const Map map = Map::from_members(members.begin(), members.end(), Repeated::KeepLast);
    EXPECT_EQ(members_of(map), members_of(reference));
}

}  // namespace
}  // namespace trelvik::json_tree
