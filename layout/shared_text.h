// MSharedText: one copy in the page's pool of a text that repeats.
//
// A page names the same few picture addresses, field names and captions
// thousands of times. Each text asked for goes through a small table of the
// texts kept last, by hash: a repeat gets the kept copy, anything else a new
// one (which takes the slot). The table never grows, so a page of distinct
// texts costs no more than copying them. What it hands out lives as long as
// the pool; reset() forgets it all, and must come with the pool's reset.
//
// Addresses are nearly always ASCII: keepAddress() stores those one byte a
// character (an MAddressView says which), halving what a page of links holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "layout/page_pool.h"
#include "platform/cstring.h"

// An address kept either one byte a character (all of it ASCII) or as
// UTF-16. Comparisons read it in place; only str() widens it into a copy.
class MAddressView {
public:
    MAddressView() = default;
    MAddressView(std::u16string_view wide) : data_(wide.data()), length_(uint32_t(wide.size())), narrow_(false) {}
    MAddressView(std::string_view ascii) : data_(ascii.data()), length_(uint32_t(ascii.size())), narrow_(true) {}
    MAddressView(const void* data, uint32_t length, bool narrow) : data_(data), length_(length), narrow_(narrow) {}

    // True when every character is below 0x80 (and so fits a byte).
    static bool isAscii(std::u16string_view text) {
        for (char16_t c : text)
            if (c >= 0x80) return false;
        return true;
    }

    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool isNarrow() const { return narrow_; }
    // Where the characters are: the same for two views of one kept copy.
    const void* data() const { return data_; }
    char16_t operator[](size_t i) const {
        return narrow_ ? char16_t(static_cast<const char*>(data_)[i]) : static_cast<const char16_t*>(data_)[i];
    }
    bool startsWith(std::u16string_view prefix) const { return prefix.size() <= length_ && equalsAt(prefix, 0); }
    friend bool operator==(const MAddressView& a, std::u16string_view b) {
        return a.length_ == b.size() && a.equalsAt(b, 0);
    }
    friend bool operator==(const MAddressView& a, const MAddressView& b) {
        if (a.length_ != b.length_) return false;
        for (size_t i = 0; i < a.length_; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    CString str() const {
        if (!narrow_) return CString(std::u16string_view(static_cast<const char16_t*>(data_), length_));
        std::u16string out(length_, u'\0');
        const auto* p = static_cast<const char*>(data_);
        for (size_t i = 0; i < length_; ++i) out[i] = char16_t(p[i]);
        return CString(std::move(out));
    }

private:
    bool equalsAt(std::u16string_view text, size_t at) const {
        if (!narrow_) return std::u16string_view(static_cast<const char16_t*>(data_) + at, text.size()) == text;
        const auto* p = static_cast<const char*>(data_) + at;
        for (size_t i = 0; i < text.size(); ++i)
            if (char16_t(p[i]) != text[i]) return false;
        return true;
    }

    const void* data_ = nullptr;
    uint32_t length_ = 0;
    bool narrow_ = false;
};

class MSharedText {
public:
    std::u16string_view keep(MPagePool& pool, std::u16string_view text) {
        if (text.empty()) return {};
        // Long texts seldom repeat; hashing them would cost more than it saves.
        if (text.size() > kLongest) return pool.keepText(text);
        std::u16string_view& slot = slots_[slotOf(text)];
        if (slot == text) return slot;
        slot = pool.keepText(text);
        return slot;
    }
    // As keep(), for an address: an ASCII one takes a byte a character.
    MAddressView keepAddress(MPagePool& pool, std::u16string_view text) {
        if (text.empty()) return {};
        if (text.size() > kLongest) return store(pool, text);
        MAddressView& slot = addressSlots_[slotOf(text)];
        if (slot == text) return slot;
        slot = store(pool, text);
        return slot;
    }
    void reset() {
        slots_.fill({});
        addressSlots_.fill({});
    }

private:
    static constexpr size_t kSlots = 256;
    static constexpr size_t kLongest = 512;

    static size_t slotOf(std::u16string_view text) {
        uint32_t h = 2166136261u;
        for (char16_t c : text) h = (h ^ c) * 16777619u;
        return (h ^ (h >> 16)) & (kSlots - 1);
    }
    static MAddressView store(MPagePool& pool, std::u16string_view text) {
        if (MAddressView::isAscii(text)) return pool.keepNarrow(text);
        return pool.keepText(text);
    }

    std::array<std::u16string_view, kSlots> slots_{};
    std::array<MAddressView, kSlots> addressSlots_{};
};
