// Text stream decoders: bytes of a document in, UTF-16 code units out.
//
// A reader pulls bytes through MByteSource, a read-ahead buffer over the
// input stream, and decodes the bytes already buffered in runs into a small
// character buffer, so a read costs no virtual call per byte and, on the
// reader's own type, no call at all per character. The
// decoder is chosen by charset name (GBK, UTF-16LE, UTF-8 by default) or,
// when the response names none, by sniffing at most the first kilobyte: a
// 0xFF byte means UTF-16, otherwise the head up to its first '>' (the XML
// declaration) is searched for a charset name. The sniffed bytes are then
// replayed through the chosen decoder, so nothing of the document is lost.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cstring.h"
#include "support/stream.h"

// A character source: one UTF-16 unit per read, -1 at the end.
class IReader {
public:
    virtual ~IReader() = default;
    virtual int read() = 0;
    // Up to max units at once, for readers of long runs; -1 at the end.
    virtual int readMany(char16_t* out, int max);
};

// Buffered bytes of an input stream (not owned). Reads ahead only what one
// read of the stream delivers, so it never waits for more than the stream has.
class MByteSource {
public:
    static constexpr int kCapacity = 8192;

    explicit MByteSource(MInputStream* stream) : stream_(stream) {}
    // The next byte, or -1 at the end.
    int next() { return pos_ < end_ ? buf_[pos_++] : refill(); }
    // Steps back over the byte next() just returned.
    void unget() { --pos_; }
    // The buffered bytes not yet taken, for decoders that work in runs.
    const uint8_t* cur() const { return buf_ + pos_; }
    const uint8_t* end() const { return buf_ + end_; }
    void advanceTo(const uint8_t* p) { pos_ = int(p - buf_); }
    // Bytes from here on are kept so rewind() can deliver them again.
    void mark() { mark_ = pos_; }
    void rewind() {
        pos_ = mark_;
        mark_ = -1;
    }
    void release() { mark_ = -1; }

private:
    int refill();

    MInputStream* stream_;
    int pos_ = 0;
    int end_ = 0;
    int mark_ = -1;
    uint8_t buf_[kCapacity];
};

class IStreamDecoder {
public:
    virtual ~IStreamDecoder() = default;
    // The next character, -1 at the end.
    virtual int decode(MByteSource& in) = 0;
    // Up to max characters into out, at least one unless the input ended
    // (then -1). Only the first character may wait for more input.
    virtual int decodeMany(MByteSource& in, char16_t* out, int max);
};

// GBK (code page 936). Bytes that are not lead bytes read as their own
// value; a pair the code page does not define reads as U+FFFD, and a byte
// that cannot follow a lead byte is kept for the next character.
class MGB2312Decoder : public IStreamDecoder {
public:
    int decode(MByteSource& in) override;
    int decodeMany(MByteSource& in, char16_t* out, int max) override;
};

// UTF-16 little-endian; an odd last byte is dropped.
class MUTF16Decoder : public IStreamDecoder {
public:
    int decode(MByteSource& in) override;
    int decodeMany(MByteSource& in, char16_t* out, int max) override;
};

// UTF-8 of one to three bytes (four-byte sequences read as one space, like
// every malformed sequence, which costs one space and never swallows the
// byte after it; a run of decoding logs its first error once).
class MUTFDecoder : public IStreamDecoder {
public:
    int decode(MByteSource& in) override;
    int decodeMany(MByteSource& in, char16_t* out, int max) override;
};

class MStreamDecoderRader : public IReader {
public:
    // stream is not owned; decoder is.
    MStreamDecoderRader(MInputStream* stream, std::unique_ptr<IStreamDecoder> decoder)
        : source_(stream), decoder_(std::move(decoder)) {}
    MStreamDecoderRader(const MStreamDecoderRader&) = delete;  // points into itself
    MStreamDecoderRader& operator=(const MStreamDecoderRader&) = delete;
    // The next decoded character: a pointer test and a load, inlined where
    // the caller holds this type; decoding happens in runs in fill().
    int read() final { return next_ != end_ ? *next_++ : fill(); }
    int readMany(char16_t* out, int max) override;

    // A plain reader for "utf-8", "utf-16", "gb2312", "gbk", "gb18030",
    // "cp936" and "x-gbk" (any case); an auto-detecting reader for any other
    // name.
    static std::unique_ptr<MStreamDecoderRader> createReader(MInputStream* stream, const CString& charset);
    // By substring: "gb2312", "gbk", "gb18030" or "cp936" give GBK;
    // "utf-16" UTF-16; anything else UTF-8.
    static std::unique_ptr<IStreamDecoder> decoderForCharset(const CString& name);

protected:
    // Chooses the decoder when there is none yet; false when none can be had.
    virtual bool prepare() { return false; }

    MByteSource source_;
    std::unique_ptr<IStreamDecoder> decoder_;

private:
    int fill();

    // Decoded characters not yet read.
    const char16_t* next_ = chars_;
    const char16_t* end_ = chars_;
    char16_t chars_[1024];
};

class MStreamWAPAutoDecoderRader : public MStreamDecoderRader {
public:
    static constexpr int kSniffLimit = 1024;

    explicit MStreamWAPAutoDecoderRader(MInputStream* stream) : MStreamDecoderRader(stream, nullptr) {}

protected:
    bool prepare() override;
};
