#include "backend/service/method_registry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/wire/methods.hpp"

namespace trelvik::backend {
namespace {

// The protocol's table is what the application sends and where the dispatcher reads
// each method's access: every method of it must be answered, and the backend must
// answer nothing the table lacks.
TEST(MethodRegistry, RegistrationsMatchTheProtocolTable) {
    for (const auto& method : wire::kMethods) {
        const std::string name(method.name);
        const MethodEntry* entry = find_method(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->handler) << name;
    }
    for (const auto& name : registered_method_names()) EXPECT_NE(wire::find_method(name), nullptr) << name;
    EXPECT_EQ(find_method("no-such-method"), nullptr);
}

// A hook that throws must not keep the others from dropping what their session kept.
TEST(MethodRegistry, EverySessionHookRunsWhenOneThrows) {
    MethodRegistry registry;
    int ran = 0;
    registry.add_session_hook([&] { ++ran; });
    registry.add_session_hook([] { throw std::runtime_error("hook failed"); });
    registry.add_session_hook([&] { ++ran; });
    registry.run_session_hooks();
    EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace trelvik::backend
