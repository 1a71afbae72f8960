// MPagePool: memory for what lives exactly as long as a page's content (its
// regions and their text), taken from large blocks and given back all at
// once when the page is cleared or goes.
//
// A page of a few megabytes holds hundreds of thousands of small regions and
// text runs; one malloc each costs more than the work they stand for, and
// scatters the page over memory the kernel has to hand out page by page.
// Blocks start small (a short page wastes little) and grow; from 2 MB of
// pool on, each block is 2 MB from the platform on huge pages, so the kernel
// hands a large page out in one fault per block, not one per 4 KB: on a page
// of a megabyte, whose pool is several MB, that is most of the kernel's
// share of the load. The unused end of the last block is resident with it,
// at most one block a page. A single piece larger than a heap block before
// the pool reaches 2 MB gets a block of its own on ordinary pages, resident
// only where used.
//
// Not thread-safe by itself: the typesetter that fills a page is the only
// one that takes from its pool, under the page's lock, and clearing the page
// (which resets the pool) happens under the same lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

class MPagePool {
public:
    MPagePool() = default;
    ~MPagePool() { reset(); }
    MPagePool(const MPagePool&) = delete;
    MPagePool& operator=(const MPagePool&) = delete;

    // `bytes` of memory aligned to `align` (a power of two, at most 16),
    // valid until reset() or the pool's end.
    void* allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
        size_t at = (used_ + (align - 1)) & ~(align - 1);
        if (!current_ || at + bytes > size_) {
            grow(bytes + align);
            at = (used_ + (align - 1)) & ~(align - 1);
        }
        used_ = at + bytes;
        return current_ + at;
    }
    // Takes back the last piece handed out, `bytes` long at p, for the next
    // to reuse; false (and nothing changes) when p is not that piece.
    bool giveBack(const void* p, size_t bytes) {
        if (!current_ || used_ < bytes || static_cast<const std::byte*>(p) != current_ + used_ - bytes) return false;
        used_ -= bytes;
        return true;
    }
    // A copy of the text in the pool (empty text needs none).
    std::u16string_view keepText(std::u16string_view text) {
        if (text.empty()) return {};
        auto* p = static_cast<char16_t*>(allocate(text.size() * sizeof(char16_t), alignof(char16_t)));
        std::char_traits<char16_t>::copy(p, text.data(), text.size());
        return {p, text.size()};
    }
    // A copy of text of only ASCII characters, one byte each.
    std::string_view keepNarrow(std::u16string_view ascii) {
        if (ascii.empty()) return {};
        auto* p = static_cast<char*>(allocate(ascii.size(), 1));
        for (size_t i = 0; i < ascii.size(); ++i) p[i] = char(ascii[i]);
        return {p, ascii.size()};
    }
    // Gives every block back; what was taken must no longer be used.
    void reset() {
        for (const Block& b : blocks_) {
            if (b.mapped)
                platform::freeBlock(b.data, b.size);
            else
                delete[] b.data;
        }
        blocks_.clear();
        ++resets_;
        current_ = nullptr;
        used_ = size_ = 0;
        held_ = 0;
    }
    // How many times the pool was reset: what was taken before a reset is
    // gone.
    uint64_t resets() const { return resets_; }
    // The bytes of all blocks together.
    size_t bytesHeld() const { return held_; }

private:
    static constexpr size_t kFirstBlock = 16 * 1024;
    static constexpr size_t kLargestHeapBlock = 1024 * 1024;
    static constexpr size_t kSmallPagesUpTo = 2 * 1024 * 1024;  // huge pages from here on

    struct Block {
        std::byte* data;
        size_t size;
        bool mapped;
    };

    void grow(size_t atLeast) {
        // Each block as large as all before it, up to the cap: the number of
        // blocks stays small and the waste at most about half the last one.
        // A short page stays on the heap; a long one goes on huge pages.
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(16, blocks_.size() * 2));
        size_t size = std::max(kFirstBlock, held_);
        std::byte* data = nullptr;
        bool mapped = false;
        if (size > kLargestHeapBlock || atLeast > kLargestHeapBlock) {
            size = std::max(platform::kHugeBlock, atLeast);
            data = static_cast<std::byte*>(platform::mapBlock(size, held_ >= kSmallPagesUpTo));
            mapped = data != nullptr;
        } else if (size < atLeast) {
            size = atLeast;
        }
        if (!data) data = new std::byte[size];
        blocks_.push_back(Block{data, size, mapped});
        current_ = data;
        used_ = 0;
        size_ = size;
        held_ += size;
    }

    std::vector<Block> blocks_;
    std::byte* current_ = nullptr;
    size_t used_ = 0;
    size_t size_ = 0;
    size_t held_ = 0;
    uint64_t resets_ = 0;
};

// The placement new and delete of a kind whose objects live either on the
// heap or in a page's pool, with no header: the pool's new-expression
// leaves the block it handed out here, and the object's constructor claims
// it (a new-expression constructs right after it allocates) and keeps one
// bit saying so. One slot a kind, so a pooled object made as an argument of
// another kind's constructor cannot take the other's claim.
template <class Kind>
struct MPoolPlacement {
    static void* heapNew(size_t size) {
        void* block = std::malloc(size);
        if (!block) throw std::bad_alloc();
        return block;
    }
    static void* poolNew(size_t size, MPagePool& pool, size_t align) {
        void* block = pool.allocate(size, align);
        next() = block;
        return block;
    }
    // True once, for the object made in the block poolNew handed out last.
    static bool claim(const void* self) {
        if (next() != self) return false;
        next() = nullptr;
        return true;
    }
    // A constructor threw: the pool keeps its block until it resets.
    static void forget() { next() = nullptr; }
    // The body of a destroying delete: runs the destructor, and gives heap
    // memory back (pool memory goes back only with the pool).
    template <class T>
    static void destroy(T* p, bool pooled) {
        if (!p) return;
        void* block = dynamic_cast<void*>(p);
        p->~T();
        if (!pooled) std::free(block);
    }

private:
    static const void*& next() {
        thread_local const void* block = nullptr;
        return block;
    }
};
