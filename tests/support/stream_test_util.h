// Test streams that hand out their bytes in pieces, to check that readers do
// not depend on how the input is split.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/stream.h"

// Delivers its bytes in reads of at most maxPiece bytes (0: as asked) that
// never cross one of the cut positions.
class PieceStream : public MInputStream {
public:
    explicit PieceStream(std::string bytes, int maxPiece = 0, std::vector<size_t> cuts = {})
        : bytes_(std::move(bytes)), maxPiece_(maxPiece), cuts_(std::move(cuts)) {
        std::sort(cuts_.begin(), cuts_.end());
    }
    int read(uint8_t* buffer, int count) override {
        if (pos_ >= bytes_.size()) return atEnd;
        if (count <= 0) return 0;
        size_t n = size_t(count);
        if (maxPiece_ > 0 && size_t(maxPiece_) < n) n = size_t(maxPiece_);
        n = std::min(n, bytes_.size() - pos_);
        for (size_t c : cuts_)
            if (c > pos_) {
                n = std::min(n, c - pos_);
                break;
            }
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return int(n);
    }
    size_t position() const { return pos_; }
    int atEnd = kStreamEnd;  // what a read at the end answers

private:
    std::string bytes_;
    int maxPiece_;
    std::vector<size_t> cuts_;
    size_t pos_ = 0;
};

// Reads a stream to its end in reads of `piece` bytes; the last result
// (kStreamEnd, kStreamError or 0) goes to *last.
inline std::string drain(MInputStream& s, int piece = 4096, int* last = nullptr) {
    std::string out;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    for (;;) {
        int n = s.read(buf.data(), piece);
        if (n <= 0) {
            if (last) *last = n;
            return out;
        }
        out.append(reinterpret_cast<char*>(buf.data()), size_t(n));
    }
}
