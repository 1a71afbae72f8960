#include "net/chunked_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

bool MChunkedInputStream::fill() {
    if (!block_) block_.reset(new uint8_t[kBlock]);
    if (pos_ == end_) pos_ = end_ = 0;
    if (pos_ > 0) {
        std::memmove(block_.get(), block_.get() + pos_, size_t(end_ - pos_));
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == kBlock) return false;
    int n = inner_->read(block_.get() + end_, kBlock - end_);
    if (n <= 0) return false;
    end_ += n;
    return true;
}

bool MChunkedInputStream::headerAtHand() const {
    if (!block_) return false;
    const uint8_t* p = block_.get() + pos_;
    const uint8_t* e = block_.get() + end_;
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(e - p)));
    if (!lf) return false;
    bool blank = true;
    for (const uint8_t* q = p; q < lf; ++q)
        if (*q != ' ' && *q != '\t' && *q != '\r') blank = false;
    return !blank || std::memchr(lf + 1, '\n', size_t(e - lf - 1)) != nullptr;
}

// A chunk header: hexadecimal size, then optional extensions. The CR LF that
// closes the previous chunk's data arrives first as a blank line, so one
// blank line is allowed before the size.
bool MChunkedInputStream::readChunkHeader() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string line;
        bool gotLf = false;
        for (;;) {
            if (pos_ == end_ && !fill()) break;
            const uint8_t* p = block_.get() + pos_;
            const void* lf = std::memchr(p, '\n', size_t(end_ - pos_));
            size_t take = lf ? size_t(static_cast<const uint8_t*>(lf) - p) : size_t(end_ - pos_);
            if (line.size() + take > 4096) return false;  // no header is this long
            line.append(reinterpret_cast<const char*>(p), take);
            pos_ += int(take);
            if (lf) {
                ++pos_;
                gotLf = true;
                break;
            }
        }
        if (!gotLf && line.empty()) return false;  // the body ended early
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i == line.size()) {
            if (!gotLf) return false;
            continue;  // the blank line after chunk data
        }
        int64_t size = 0;
        int digits = 0;
        for (; i < line.size(); ++i) {
            char c = line[i];
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (v < 0) break;
            size = size * 16 + v;
            if (size > 0x7FFFFFFF) return false;
            ++digits;
        }
        if (digits == 0) return false;
        remaining_ = size == 0 ? kDone : size;
        return true;
    }
    return false;
}

int MChunkedInputStream::read(uint8_t* buffer, int count) {
    if (remaining_ == kFailed) return kStreamError;
    if (remaining_ == kDone) return kStreamEnd;
    if (count <= 0) return 0;
    int delivered = 0;
    while (delivered < count) {
        if (remaining_ == 0) {
            // With bytes in hand, never wait on the inner stream for the
            // next header: hand over what came.
            if (delivered > 0 && !headerAtHand()) break;
            if (!readChunkHeader()) {
                remaining_ = kFailed;
                break;
            }
        }
        if (remaining_ == kDone) break;
        int want = count - delivered;
        if (remaining_ < want) want = int(remaining_);
        int got;
        if (pos_ < end_) {
            got = std::min(want, end_ - pos_);
            std::memcpy(buffer + delivered, block_.get() + pos_, size_t(got));
            pos_ += got;
        } else {
            if (delivered > 0) break;
            // Chunk data beyond the block goes straight to the caller.
            got = inner_->read(buffer + delivered, want);
            if (got <= 0) {
                remaining_ = kFailed;  // the body ends inside a chunk
                break;
            }
        }
        delivered += got;
        remaining_ -= got;
    }
    if (delivered > 0) return delivered;
    return remaining_ == kFailed ? kStreamError : kStreamEnd;
}
