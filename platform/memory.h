// Large blocks of memory straight from the kernel, for arenas that hold a
// whole page's worth of small objects.
//
// A block of kHugeBlock bytes or more is aligned to kHugeBlock and asked to
// sit on transparent huge pages, so touching it costs one fault per 2 MB
// instead of one per 4 KB. Where the kernel offers no huge pages the block
// is still whole pages of ordinary memory. Blocks go back with freeBlock,
// never with free or delete.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr size_t kHugeBlock = size_t(2) << 20;

// `bytes` rounded up to whole pages, zero-filled on first touch; null when
// the system has no memory to give. With `hugePages` false the block stays
// on ordinary pages even where the kernel would make every large mapping
// huge: only the pages touched become resident, so a block that may stay
// mostly unused costs only what is used of it.
void* mapBlock(size_t bytes, bool hugePages = true);
// Gives back a block from mapBlock or growBlock (`bytes` as asked then).
void freeBlock(void* block, size_t bytes);
// The block grown to `newBytes`, in place where the address space allows,
// else moved with its contents (the kernel moves the page tables, not the
// bytes); null, with the old block untouched, when it cannot grow. What the
// block had goes on huge pages; the new part stays on ordinary pages until
// the block grows again, so a block that stops growing is resident only
// where its last growth was touched.
void* growBlock(void* block, size_t oldBytes, size_t newBytes);

}  // namespace platform
