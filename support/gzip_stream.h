// Gzip (RFC 1952) and deflate (RFC 1951) decoding of the program's own.
//
// MGzipStream passes its inner stream through until decoding is enabled;
// then MGzipDecoder parses the member header and inflates block by block into
// a 64 KB buffer that holds the last 32 KB of output for back-references.
// Huffman codes are decoded through a 10-bit primary table with sub-tables
// for longer codes; a fast loop runs while whole symbols are certainly
// buffered, a careful loop near the ends of input and window. A corrupt or
// truncated stream stops with kStreamError and a reason, never a normal end.
#pragma once

#include <cstdint>
#include <memory>

#include "support/stream.h"

class MGzipDecoder {
public:
    enum Error { kNone, kBadHeader, kCorrupt, kTruncated };

    explicit MGzipDecoder(MInputStream* input);
    ~MGzipDecoder();
    MGzipDecoder(const MGzipDecoder&) = delete;
    MGzipDecoder& operator=(const MGzipDecoder&) = delete;

    // Never asks the input for more than n bytes in total.
    void setInputLength(int64_t n) { limit_ = n < 0 ? 0 : n; }
    // Up to count bytes of output; kStreamEnd after the last member,
    // kStreamError (see error()) when the data is bad or cut short.
    int read(uint8_t* buffer, int count);
    Error error() const { return error_; }
    // Compressed bytes used so far, headers and trailers included.
    int64_t inputConsumed() const { return taken_ - (inEnd_ - inPos_) - bitCount_ / 8; }
    int64_t outputCount() const { return outTotal_; }

    struct Code {      // one Huffman table entry
        uint16_t val;  // literal, base value, or sub-table offset
        uint8_t bits;  // bits this entry consumes
        uint8_t op;    // see the source
    };

private:
    enum State { kHeader, kBlockHeader, kStored, kHuffman, kTrailer, kNextMember, kDone, kFailed };

    bool fail(Error e);
    bool refill();     // one read from the input into the input buffer
    bool need(int n);  // at least n bits in the bit buffer
    uint32_t bits(int n) const { return uint32_t(bitBuf_ & ((uint64_t(1) << n) - 1)); }
    void drop(int n) {
        bitBuf_ >>= n;
        bitCount_ -= n;
    }
    bool readByte(uint8_t& b);

    bool parseHeader();
    bool readTrailer();
    bool startBlock();
    bool readDynamicTables();
    bool decodeSymbol(const Code* table, int root, Code& out);
    void inflateFast(int64_t goal);
    bool inflateSlow(int64_t goal);
    void slideWindow();

    MInputStream* input_;
    int64_t limit_ = 16777215;
    int64_t taken_ = 0;  // bytes read from the input
    State state_ = kHeader;
    Error error_ = kNone;
    bool finalBlock_ = false;

    uint8_t* in_;  // input buffer (read in pieces of at most 512 bytes)
    int inPos_ = 0;
    int inEnd_ = 0;
    uint64_t bitBuf_ = 0;
    int bitCount_ = 0;

    uint8_t* win_;             // output window: 2 x 32 KB plus room for one match
    int64_t winPos_ = 0;       // next byte written
    int64_t winOut_ = 0;       // next byte handed to the caller
    int64_t memberStart_ = 0;  // window index where the current member began (may go negative)
    int64_t outTotal_ = 0;     // bytes produced in the current member
    uint32_t storedLeft_ = 0;

    Code* lit_;   // active literal/length table
    Code* dist_;  // active distance table
    Code* dynLit_;
    Code* dynDist_;
    Code* fixLit_;
    Code* fixDist_;
};

class MGzipStream : public MInputStream {
public:
    explicit MGzipStream(MInputStream* inner) : inner_(inner) {}
    ~MGzipStream() override;

    void enable(bool on);
    void setInputLength(int64_t n);
    int read(uint8_t* buffer, int count) override;
    // Reads and drops up to count bytes through a fixed buffer.
    int64_t skip(int64_t count) override;
    // Bytes delivered in pass-through, plus the decoder's input used.
    int64_t readPosition() const;
    MGzipDecoder::Error error() const { return decoder_ ? decoder_->error() : MGzipDecoder::kNone; }

private:
    std::unique_ptr<MInputStream> inner_;
    std::unique_ptr<MGzipDecoder> decoder_;
    int64_t passThrough_ = 0;
};
