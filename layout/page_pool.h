// MPagePool: memory for what lives exactly as long as a page's content (its
// regions and their text), taken from large blocks and given back all at
// once when the page is cleared or goes.
//
// A page of a few megabytes holds hundreds of thousands of small regions and
// text runs; one malloc each costs more than the work they stand for, and
// scatters the page over memory the kernel has to hand out page by page.
// Blocks start small (a short page wastes little) and grow to a cap.
//
// Not thread-safe by itself: the typesetter that fills a page is the only
// one that takes from its pool, under the page's lock, and clearing the page
// (which resets the pool) happens under the same lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MPagePool {
public:
    MPagePool() = default;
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
    // A copy of the text in the pool (empty text needs none).
    std::u16string_view keepText(std::u16string_view text) {
        if (text.empty()) return {};
        auto* p = static_cast<char16_t*>(allocate(text.size() * sizeof(char16_t), alignof(char16_t)));
        std::char_traits<char16_t>::copy(p, text.data(), text.size());
        return {p, text.size()};
    }
    // Gives every block back; what was taken must no longer be used.
    void reset() {
        blocks_.clear();
        current_ = nullptr;
        used_ = size_ = 0;
        held_ = 0;
    }
    // The bytes of all blocks together.
    size_t bytesHeld() const { return held_; }

private:
    static constexpr size_t kFirstBlock = 16 * 1024;
    static constexpr size_t kLargestBlock = 1024 * 1024;

    void grow(size_t atLeast) {
        // Each block as large as all before it, up to the cap: the number of
        // blocks stays small and the waste at most about half the last one.
        size_t size = std::min(kLargestBlock, std::max(kFirstBlock, held_));
        if (size < atLeast) size = atLeast;
        blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
        current_ = blocks_.back().get();
        used_ = 0;
        size_ = size;
        held_ += size;
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* current_ = nullptr;
    size_t used_ = 0;
    size_t size_ = 0;
    size_t held_ = 0;
};
