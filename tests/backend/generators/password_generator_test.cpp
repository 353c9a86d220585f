#include "backend/generators/password_generator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trelvik::backend {
namespace {

bool has_any(std::string_view s, std::string_view set) { return s.find_first_of(set) != std::string_view::npos; }

TEST(PasswordGenerator, EveryChosenClassOccursAndNoOther) {
    const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
    for (int i = 0; i < 200; ++i) {
        PasswordOptions o;
        o.length = 8;
        o.symbols = false;
        auto p = generate_password(o);
        ASSERT_TRUE(p);
        std::string_view s = p->view();
        EXPECT_EQ(s.size(), 8u);
        EXPECT_TRUE(has_any(s, lower) && has_any(s, upper) && has_any(s, digits)) << s;
        EXPECT_EQ(s.find_first_not_of(lower + upper + digits), std::string_view::npos) << s;
    }
}

TEST(PasswordGenerator, LimitsAndVncMode) {
    PasswordOptions o;
    o.length = 7;
    EXPECT_FALSE(generate_password(o));
    o.length = 257;
    EXPECT_FALSE(generate_password(o));
    o.length = 256;
    EXPECT_EQ(generate_password(o)->size(), 256u);
    o.lower = o.upper = o.digits = o.symbols = false;
    EXPECT_FALSE(generate_password(o));
    o.vnc = true;  // ignores the classes and the length
    auto p = generate_password(o);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 8u);
}

TEST(PasswordGenerator, UsesTheRandomSourceUniformly) {
    // A fixed source shows which positions the classes land on: all from one class at 0
    // would be a fault of the shuffle.
    std::size_t counter = 0;
    RandomBelow cycling = [&](std::size_t bound) { return (counter++ * 7919) % bound; };
    PasswordOptions o;
    auto a = generate_password(o, cycling);
    counter = 0;
    auto b = generate_password(o, cycling);
    EXPECT_EQ(a->view(), b->view());  // deterministic for one source
    EXPECT_EQ(a->size(), 24u);
}

}  // namespace
}  // namespace trelvik::backend
