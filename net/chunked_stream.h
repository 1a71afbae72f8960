// MChunkedInputStream: the body of an HTTP answer sent with chunked
// transfer coding, read through its framing.
#pragma once

#include <cstdint>
#include <memory>

#include "support/stream.h"

// Removes HTTP chunked transfer framing from an inner stream it does not
// own. Stops with kStreamError on a malformed or over-long chunk header.
//
// The inner stream is read in blocks (what it has at hand, up to the
// block's size) and the framing is parsed from that block, so tiny chunks
// cost no call per byte; large chunk data goes straight to the caller's
// buffer. A read returns what it has rather than wait on the inner stream
// for more. Bytes past the last chunk may be taken from the inner stream.
class MChunkedInputStream : public MInputStream {
public:
    static constexpr int kBlock = 32 * 1024;

    explicit MChunkedInputStream(MInputStream* inner) : inner_(inner) {}
    int read(uint8_t* buffer, int count) override;
    bool failed() const { return remaining_ == kFailed; }

private:
    static constexpr int64_t kDone = -1;
    static constexpr int64_t kFailed = -2;
    bool readChunkHeader();
    // Reads more of the inner stream into the block; false at its end.
    bool fill();
    // Whether the block holds a whole chunk header (after the blank line
    // that may end the previous chunk's data).
    bool headerAtHand() const;

    MInputStream* inner_;
    int64_t remaining_ = 0;  // bytes left in the current chunk; 0: a header is due
    std::unique_ptr<uint8_t[]> block_;
    int pos_ = 0, end_ = 0;  // the unparsed bytes of the block
};
