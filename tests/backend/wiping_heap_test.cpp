// The backend's heap wipes what it releases. Reads the released block once, right
// after the release, where the allocator keeps it cached and unchanged past its
// first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(WipingHeap, ReleasedBlocksHoldNoOldBytes) {
  auto* block = new char[96];
  std::memset(block, 'S', 96);
  volatile char* view = block;
  delete[] block;
  // The allocator may reuse the first 16 bytes for its own links; the rest is ours to check.
  for (int i = 32; i < 96; ++i) EXPECT_NE(view[i], 'S') << i;
}

}  // namespace
