/*
 * The preprocessor picks each function's body: a debug build without TRELVIK_TEST_HOOKS is a
 * checking build but gets no hooks.
 */
#include "backend/test_hooks.hpp"

#include <cstdlib>

namespace trelvik::backend {

const char* test_hook(const char* name) {
#ifdef TRELVIK_TEST_HOOKS
    return std::getenv(name);
#else
    (void)name;
    return nullptr;
#endif
}

bool checking_build() noexcept {
#if defined(TRELVIK_TEST_HOOKS) || !defined(NDEBUG)
    return true;
#else
    return false;
#endif
}

}  // namespace trelvik::backend
