// MSharedText: one copy in the page's pool of a text that repeats.
//
// A page names the same few picture addresses, field names and captions
// thousands of times. Each text asked for goes through a small table of the
// texts kept last, by hash: a repeat gets the kept copy, anything else a new
// one (which takes the slot). The table never grows, so a page of distinct
// texts costs no more than copying them. What it hands out lives as long as
// the pool; reset() forgets it all, and must come with the pool's reset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "layout/page_pool.h"

class MSharedText {
public:
    std::u16string_view keep(MPagePool& pool, std::u16string_view text) {
        if (text.empty()) return {};
        // Long texts seldom repeat; hashing them would cost more than it saves.
        if (text.size() > kLongest) return pool.keepText(text);
        uint32_t h = 2166136261u;
        for (char16_t c : text) h = (h ^ c) * 16777619u;
        std::u16string_view& slot = slots_[(h ^ (h >> 16)) & (kSlots - 1)];
        if (slot == text) return slot;
        slot = pool.keepText(text);
        return slot;
    }
    void reset() { slots_.fill({}); }

private:
    static constexpr size_t kSlots = 256;
    static constexpr size_t kLongest = 512;
    std::array<std::u16string_view, kSlots> slots_{};
};
