// MBlockList: a list of pointers that grows without copying; MRegionList,
// a page's regions in layout order, and the page's resources are such lists.
//
// A long page holds millions of regions and hundreds of thousands of links.
// A std::vector doubling to that size copies the whole list each time (into
// fresh pages, each a fault) and holds old and new copies at once; this list
// grows its block in place through the kernel (the pages are remapped, not
// copied), so its peak is the list itself. It has the few vector operations
// the page's users need; iterators are plain pointers, valid until the next
// push_back.
#pragma once

#include <cstddef>
#include <iterator>
#include <new>

#include "platform/memory.h"

template <class T>
class MBlockList {
public:
    using value_type = T*;
    using iterator = T**;
    using const_iterator = T* const*;

    // `firstCapacity` pointers are mapped on the first push_back.
    explicit MBlockList(size_t firstCapacity = 1024) : firstCapacity_(firstCapacity ? firstCapacity : 1) {}
    ~MBlockList() { platform::freeBlock(data_, capacity_ * sizeof(T*)); }
    MBlockList(const MBlockList&) = delete;
    MBlockList& operator=(const MBlockList&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T*& operator[](size_t i) { return data_[i]; }
    T* operator[](size_t i) const { return data_[i]; }
    T*& back() { return data_[size_ - 1]; }
    T* back() const { return data_[size_ - 1]; }
    T*& front() { return data_[0]; }
    T* front() const { return data_[0]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator<const_iterator>(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator<const_iterator>(begin()); }
    T** data() { return data_; }

    void push_back(T* r) {
        if (size_ == capacity_) grow();
        data_[size_++] = r;
    }
    void pop_back() { --size_; }
    // Keeps the block, as a vector keeps its capacity.
    void clear() { size_ = 0; }

private:
    void grow() {
        const size_t next = capacity_ ? capacity_ * 2 : firstCapacity_;
        if (next > size_t(-1) / 2 / sizeof(T*)) throw std::bad_alloc();
        void* p = platform::growBlock(data_, capacity_ * sizeof(T*), next * sizeof(T*));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T**>(p);
        capacity_ = next;
    }

    T** data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t firstCapacity_;
};

class MRegion;
using MRegionList = MBlockList<MRegion>;
