// Wiping of released heap blocks for the threads that handle secrets in bulk.
#pragma once

namespace trelvik {

// From now on every heap block this thread releases is overwritten with zeros
// first, also the blocks that library code allocates for its own use.
void wipe_heap_releases_on_this_thread() noexcept;

}  // namespace trelvik
