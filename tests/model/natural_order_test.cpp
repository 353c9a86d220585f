#include "model/natural_order.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

int sign(std::weak_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

TEST(NaturalOrder, Cases) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // -1: a first, 0: equal, 1: b first
    };
    const Case cases[] = {
        {"Server2", "server10", -1},
        {"x9", "x10", -1},
        {"a9", "b", -1},
        {"a", "a0", -1},
        {"ABC", "abc", 0},
        {"Äpfel", "äpfel", 0},
        {"a1", "a01", -1},  // equal numbers: the shorter text first
        {"a01", "a1b", -1},
        {"a01b", "a1bb", -1},
        {"a001", "a01", 1},
        {"a00", "a0", 1},    // a run of zeros is one zero
        {"a0b", "a00a", 1},  // equal zeros, then b > a decides
        {"", "a", -1},
        {"", "", 0},
        {"", "0", -1},
        {"10", "9", 1},
        {"007", "7", 1},
        {"a10b2", "a10b10", -1},
        {"18446744073709551616", "18446744073709551617", -1},  // beyond 64 bits
        {"99999999999999999999", "100000000000000000000", -1},
        {"web-1", "web 1", 1},         // '-' 0x2D after ' ' 0x20
        {"Zeta", "alpha", 1},          // case does not decide
        {"Ölserver", "oelserver", 1},  // no umlaut folding: ö sorts after o
        {"a1", "ab", -1},              // digit against letter: plain bytes
        {"a#", "a1", -1},
        {"\u212A9", "k10", -1},      // Kelvin sign lowers to an ASCII k
        {"\u0130x", "i\u0307x", 0},  // one character lowers to two
        {"web-1", "web-1\u00e9", -1},
        {"Web\u00c9", "web\u00e9", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(natural_cmp(c.a, c.b)), c.order);
        EXPECT_EQ(sign(natural_cmp(c.b, c.a)), -c.order);
    }
}

// A sort routine relies on a strict weak ordering: check transitivity of less and of
// equivalence over every triple of a mixed sample.
TEST(NaturalOrder, IsAConsistentOrdering) {
    const std::vector<std::string> sample = {"",    "a",   "A", "a0", "a00", "a1",  "a01",   "a001",   "a1b",   "a01b",
                                             "a10", "a9",  "b", "B2", "b02", "b10", "Äpfel", "äpfel",  "apfel", "x",
                                             "x-1", "x 1", "0", "00", "1",   "01",  "10",    "web01a", "web1a0"};
    for (const auto& a : sample) {
        for (const auto& b : sample) {
            for (const auto& c : sample) {
                const auto ab = natural_cmp(a, b);
                const auto bc = natural_cmp(b, c);
                const auto ac = natural_cmp(a, c);
                const std::string where = a + " | " + b + " | " + c;
                if (ab < 0 && bc < 0) {
                    EXPECT_LT(sign(ac), 0) << where;
                }
                if (ab == 0 && bc == 0) {
                    EXPECT_EQ(sign(ac), 0) << where;
                }
                if (ab == 0 && bc < 0) {
                    EXPECT_LT(sign(ac), 0) << where;
                }
            }
        }
    }
}

TEST(NaturalOrder, SortsAServerList) {
    std::vector<std::string> names = {"web10", "Web2", "db", "web1", "DB01", "web02"};
    std::stable_sort(names.begin(), names.end(), natural_less);
    EXPECT_EQ(names, (std::vector<std::string>{"db", "DB01", "web1", "Web2", "web02", "web10"}));
}

}  // namespace
}  // namespace trelvik
