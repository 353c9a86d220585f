// Wiping of released heap blocks. Secrets pass through library code that keeps its
// own scratch copies in ordinary memory (the JSON reader keeps the raw text of each
// token, its writer a chunk of each escaped text); wiping where all of them end up
// covers those copies as well. A program opts in by linking trelvik_wiping_heap
// and calling one of these.
#pragma once

#include <cstddef>

namespace trelvik {

// From now on every heap block this thread releases is overwritten with zeros
// first, also the blocks that library code allocates for its own use.
void wipe_heap_releases_on_this_thread() noexcept;

// The same for every thread of the process, from now on.
void wipe_heap_releases_everywhere() noexcept;

// Tests check the wipe at the last moment the block is still allocated: the observer
// sees each wiped block (its whole usable size) right before it goes back to the
// allocator. It must not allocate. Null: none.
using HeapReleaseObserver = void (*)(const void* block, std::size_t size);
void set_heap_release_observer(HeapReleaseObserver observer) noexcept;

}  // namespace trelvik
