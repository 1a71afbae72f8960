// The fuzz input as a stream, handed out in reads of at most `piece` bytes
// (by default as many as asked), so a target can take its piece size from
// the input too. Reads the caller's bytes in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/stream.h"

class FuzzPieces : public MInputStream {
public:
    FuzzPieces(const uint8_t* p, size_t n, size_t piece = SIZE_MAX) : p_(p), n_(n), piece_(piece) {}
    int read(uint8_t* buf, int count) override {
        if (pos_ >= n_) return kStreamEnd;
        size_t k = piece_ < size_t(count) ? piece_ : size_t(count);
        if (k > n_ - pos_) k = n_ - pos_;
        std::memcpy(buf, p_ + pos_, k);
        pos_ += k;
        return int(k);
    }

private:
    const uint8_t* p_;
    size_t n_, piece_, pos_ = 0;
};
