#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

size_t pageSize() {
    static const size_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

void* mapAnonymous(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void adviseHuge(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only a hint: a kernel without huge pages answers EINVAL and the block
    // stays ordinary memory.
    if (bytes >= kHugeBlock) madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

void* mapBlock(size_t bytes, bool hugePages) {
    if (bytes == 0) bytes = 1;
    const size_t size = roundUp(bytes, pageSize());
    if (!hugePages) {
        void* block = mapAnonymous(size);
#ifdef MADV_NOHUGEPAGE
        if (block && size >= kHugeBlock) madvise(block, size, MADV_NOHUGEPAGE);
#endif
        return block;
    }
    if (size < kHugeBlock) return mapAnonymous(size);
    // Huge pages only fill 2 MB-aligned ranges: map a spare 2 MB and trim the
    // ends so the block starts on a boundary.
    const size_t span = size + kHugeBlock;
    auto* raw = static_cast<std::byte*>(mapAnonymous(span));
    if (!raw) return mapAnonymous(size);
    const uintptr_t at = roundUp(reinterpret_cast<uintptr_t>(raw), kHugeBlock);
    auto* block = reinterpret_cast<std::byte*>(at);
    const size_t head = size_t(block - raw);
    const size_t tail = span - head - size;
    if (head) munmap(raw, head);
    if (tail) munmap(block + size, tail);
    adviseHuge(block, size);
    return block;
}

void freeBlock(void* block, size_t bytes) {
    if (!block) return;
    munmap(block, roundUp(bytes == 0 ? 1 : bytes, pageSize()));
}

void* growBlock(void* block, size_t oldBytes, size_t newBytes) {
    if (!block) return mapBlock(newBytes);
    const size_t oldSize = roundUp(oldBytes == 0 ? 1 : oldBytes, pageSize());
    const size_t newSize = roundUp(newBytes == 0 ? 1 : newBytes, pageSize());
    if (newSize <= oldSize) return block;
    // The block is one mapping again (the last growth left its new part
    // apart, see below): mremap moves only a whole one.
    adviseHuge(block, oldSize);
    void* p = mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    // What was there is full: huge pages. The new part stays on ordinary
    // pages until the block grows again, so a block that stops growing
    // holds only what was touched of its last growth, not whole 2 MB pages
    // of it.
    const size_t full = oldSize / kHugeBlock * kHugeBlock;
    adviseHuge(p, full);
#ifdef MADV_NOHUGEPAGE
    madvise(static_cast<std::byte*>(p) + full, newSize - full, MADV_NOHUGEPAGE);
#endif
    return p;
}

}  // namespace platform
