// MRegionList: a page's list of region pointers, in layout order.
//
// A long page holds millions of regions. A std::vector doubling to that size
// copies the whole list each time and holds old and new copies at once; this
// list grows its block in place through the kernel (the pages are remapped,
// not copied), so its peak is the list itself. It has the few vector
// operations the page's users need; iterators are plain pointers, valid
// until the next push_back.
#pragma once

#include <cstddef>
#include <new>

#include "platform/memory.h"

class MRegion;

class MRegionList {
public:
    using value_type = MRegion*;
    using iterator = MRegion**;
    using const_iterator = MRegion* const*;

    // `firstCapacity` pointers are mapped on the first push_back.
    explicit MRegionList(size_t firstCapacity = 1024) : firstCapacity_(firstCapacity ? firstCapacity : 1) {}
    ~MRegionList() { platform::freeBlock(data_, capacity_ * sizeof(MRegion*)); }
    MRegionList(const MRegionList&) = delete;
    MRegionList& operator=(const MRegionList&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    MRegion*& operator[](size_t i) { return data_[i]; }
    MRegion* operator[](size_t i) const { return data_[i]; }
    MRegion*& back() { return data_[size_ - 1]; }
    MRegion* back() const { return data_[size_ - 1]; }
    MRegion*& front() { return data_[0]; }
    MRegion* front() const { return data_[0]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    MRegion** data() { return data_; }

    void push_back(MRegion* r) {
        if (size_ == capacity_) grow();
        data_[size_++] = r;
    }
    void pop_back() { --size_; }
    // Keeps the block, as a vector keeps its capacity.
    void clear() { size_ = 0; }

private:
    void grow() {
        const size_t next = capacity_ ? capacity_ * 2 : firstCapacity_;
        if (next > size_t(-1) / 2 / sizeof(MRegion*)) throw std::bad_alloc();
        void* p = platform::growBlock(data_, capacity_ * sizeof(MRegion*), next * sizeof(MRegion*));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<MRegion**>(p);
        capacity_ = next;
    }

    MRegion** data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t firstCapacity_;
};
