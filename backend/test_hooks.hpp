// Settings that only tests make: a small scrypt work factor, short idle minutes and
// backup hours, another session watcher, a fake clock for grants, a local update
// source. A build for tests (-DTRELVIK_TEST_HOOKS=ON, as scripts/build makes it)
// reads them from the environment; every other build ignores them, so that no
// environment changes a shipped backend's timing, its work factor or the key its
// updates are signed with.
#pragma once

namespace trelvik::backend {

// The environment's value of `name` in a build for tests, else nullptr.
const char* test_hook(const char* name);
// True in a build for tests and in a debug build: such builds check what a release
// build trusts (the store's record texts after every write).
bool checking_build() noexcept;

}  // namespace trelvik::backend
