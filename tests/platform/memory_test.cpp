// Blocks from the kernel for arenas: alignment for huge pages, contents kept
// when a block grows, and blocks of any size given back.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace platform;

TEST(MemoryBlocks, LargeBlocksStartOnHugePageBoundaries) {
    for (size_t size : {kHugeBlock, kHugeBlock + 1, 3 * kHugeBlock + 12345}) {
        auto* p = static_cast<unsigned char*>(mapBlock(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugeBlock, 0u) << size;
        // Zero on first touch, writable to the last byte asked for.
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        std::memset(p, 0xA5, size);
        EXPECT_EQ(p[size - 1], 0xA5);
        freeBlock(p, size);
    }
    // Small blocks are whole pages, not rounded up to 2 MB.
    auto* small = static_cast<unsigned char*>(mapBlock(100));
    ASSERT_NE(small, nullptr);
    small[99] = 7;
    freeBlock(small, 100);
    freeBlock(nullptr, 100);
}

TEST(MemoryBlocks, GrowingKeepsTheContents) {
    size_t size = 4096 * 3;
    auto* p = static_cast<uint32_t*>(mapBlock(size));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < size / 4; ++i) p[i] = uint32_t(i * 2654435761u);
    // Past the huge-page size, and on: a block grows many times.
    for (size_t next : {size * 2 + 100, 5 * kHugeBlock, 11 * kHugeBlock, 23 * kHugeBlock}) {
        auto* q = static_cast<uint32_t*>(growBlock(p, size, next));
        ASSERT_NE(q, nullptr);
        for (size_t i = 0; i < size / 4; ++i) ASSERT_EQ(q[i], uint32_t(i * 2654435761u)) << i;
        q[next / 4 - 1] = 1;  // the new end is usable
        p = q;
        for (size_t i = size / 4; i < next / 4; ++i) p[i] = uint32_t(i * 2654435761u);
        size = next;
    }
    // Asking for less keeps the block as it is.
    EXPECT_EQ(growBlock(p, size, 10), p);
    freeBlock(p, size);
    // Growing nothing is a fresh block.
    void* fresh = growBlock(nullptr, 0, 5000);
    ASSERT_NE(fresh, nullptr);
    freeBlock(fresh, 5000);
}

// A block that stops growing holds only the pages touched of its last
// growth: the new part is not handed out in whole huge pages.
TEST(MemoryBlocks, TheLastGrowthIsResidentOnlyWhereTouched) {
    size_t size = 2 * kHugeBlock;
    auto* p = static_cast<unsigned char*>(mapBlock(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, size);
    const size_t next = 8 * kHugeBlock;
    auto* q = static_cast<unsigned char*>(growBlock(p, size, next));
    ASSERT_NE(q, nullptr);
    q[size] = 2;  // the first byte past what was there
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((next - size) / page);
    ASSERT_EQ(mincore(q + size, next - size, in.data()), 0);
    size_t resident = 0;
    for (unsigned char c : in) resident += c & 1;
    EXPECT_GE(resident, 1u);
    EXPECT_LT(resident * page, kHugeBlock / 4) << resident << " pages";
    freeBlock(q, next);
}
