#pragma once
// A test whose peer (a display, sshd, x11vnc, node, root) is missing. Run by hand it is
// skipped and says why; scripts/test sets TRELVIK_REQUIRE_PEERS, so in CI a missing peer
// fails the test instead of passing it silently.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace trelvik::testing {

inline bool peers_required() {
    const char* value = std::getenv("TRELVIK_REQUIRE_PEERS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace trelvik::testing

// Returns from the calling test function (or SetUp) when `present` is false.
#define TRELVIK_REQUIRE_PEER(present, reason)                                                \
    do {                                                                                     \
        if (!(present)) {                                                                    \
            if (::trelvik::testing::peers_required()) GTEST_FAIL() << "missing: " << reason; \
            GTEST_SKIP() << reason;                                                          \
        }                                                                                    \
    } while (false)
