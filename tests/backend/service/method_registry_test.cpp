#include "backend/service/method_registry.hpp"

#include <gtest/gtest.h>

#include "lib/wire/methods.hpp"

namespace trelvik::backend {
namespace {

Access expected_access(const wire::MethodInfo& method) {
    if (method.while_locked) return Access::Open;
    return method.is_write() ? Access::Write : Access::Unlocked;
}

// The protocol's table is what the application sends: every method of it must be
// answered, with the access the table gives (built handlers and placeholders alike),
// and the backend must answer nothing the table lacks.
TEST(MethodRegistry, RegistrationsMatchTheProtocolTable) {
    for (const auto& method : wire::kMethods) {
        const std::string name(method.name);
        const MethodEntry* entry = find_method(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->access, expected_access(method)) << name;
    }
    for (const auto& name : registered_method_names()) EXPECT_NE(wire::find_method(name), nullptr) << name;
    EXPECT_EQ(find_method("no-such-method"), nullptr);
}

}  // namespace
}  // namespace trelvik::backend
