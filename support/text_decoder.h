// Text stream decoders: bytes of a document in, UTF-16 code units out.
//
// A reader pulls bytes through MByteSource, a read-ahead buffer over the
// input stream, and decodes the bytes already buffered in runs into a small
// character buffer, so a read costs no virtual call per byte and, on the
// reader's own type, no call at all per character. The
// decoder is chosen by charset name: UTF-8, GBK and UTF-16LE have decoders of
// their own, every other name glibc iconv knows is decoded through iconv
// (the ISO-8859-1 and ASCII labels as Windows-1252, as browsers read them).
// When the response names none the reader sniffs the head of the document:
// a byte-order mark, then the XML declaration's encoding, then a <meta>
// charset (http-equiv or charset=) within the first kilobyte, else UTF-8, or
// GBK when the head is not valid UTF-8. It judges the bytes that have
// arrived: a slow page is decided as soon as its head names a charset, or
// once it has shown non-ASCII text, and is not held back for more. The
// sniffed bytes are then replayed through the chosen decoder, so nothing of
// the document is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "support/stream.h"

// A character source: one UTF-16 unit per read, -1 at the end.
class IReader {
public:
    virtual ~IReader() = default;
    virtual int read() = 0;
    // Up to max units at once, for readers of long runs; -1 at the end.
    // The default reads one unit at a time and asks read() for the end only
    // once: a reader at its end may be a peer that is slow to say so.
    virtual int readMany(char16_t* out, int max);

private:
    bool endRead_ = false;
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

// Any charset glibc iconv knows, to UTF-16. A malformed byte reads as
// U+FFFD (as its own code point for the Windows-1252 reading of ISO-8859-1,
// whose five unassigned bytes browsers show as C1 controls); a character
// cut off by the end of input reads as U+FFFD.
class MIconvDecoder : public IStreamDecoder {
public:
    // Null when iconv does not know the name.
    static std::unique_ptr<MIconvDecoder> open(const char* name);
    ~MIconvDecoder() override;
    MIconvDecoder(const MIconvDecoder&) = delete;
    MIconvDecoder& operator=(const MIconvDecoder&) = delete;
    int decode(MByteSource& in) override;
    int decodeMany(MByteSource& in, char16_t* out, int max) override;

private:
    MIconvDecoder(void* cd, bool bytesAsCodePoints) : cd_(cd), bytesAsCodePoints_(bytesAsCodePoints) {}
    int malformed(uint8_t b) const { return bytesAsCodePoints_ ? b : 0xFFFD; }

    void* cd_;
    bool bytesAsCodePoints_;
    int pending_ = -1;  // the low half of a surrogate pair not yet delivered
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

    // A plain reader for a charset decoderForName() knows (any case); an
    // auto-detecting reader for any other name, an empty one included.
    static std::unique_ptr<MStreamDecoderRader> createReader(MInputStream* stream, const CString& charset);
    // The decoder of a charset label: the own decoders for the UTF-8, GBK
    // (gb2312, gbk, gb18030, cp936, x-gbk) and UTF-16LE names, iconv's
    // Windows-1252 for the ISO-8859-1 and ASCII labels, iconv for any other
    // name it knows; null for an unknown or malformed name.
    static std::unique_ptr<IStreamDecoder> decoderForName(std::string_view name);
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
    // A charset label counts within this many bytes of the start.
    static constexpr int kSniffLimit = 1024;
    // At most the bytes checked for valid UTF-8 when nothing names a
    // charset (fewer when no more have arrived).
    static constexpr int kValidityLimit = 4096;
    static_assert(kValidityLimit <= MByteSource::kCapacity);

    // The charset label of a document's head: the XML declaration's encoding,
    // else the first <meta> charset; empty when neither names one.
    static std::string labelOf(std::string_view head);
    // Whether the bytes are UTF-8 (a sequence cut off at their end counts).
    static bool isUtf8(std::string_view bytes);

    explicit MStreamWAPAutoDecoderRader(MInputStream* stream) : MStreamDecoderRader(stream, nullptr) {}

protected:
    bool prepare() override;
};
