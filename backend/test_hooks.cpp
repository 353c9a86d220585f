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

}  // namespace trelvik::backend
