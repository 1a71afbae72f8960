#include "support/text_decoder.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "support/log.h"

int MByteSource::refill() {
    int keep = mark_ >= 0 ? mark_ : pos_;
    if (keep > 0) {
        std::memmove(buf_, buf_ + keep, size_t(end_ - keep));
        end_ -= keep;
        pos_ -= keep;
        if (mark_ >= 0) mark_ = 0;
    }
    if (!stream_ || end_ >= kCapacity) return -1;
    int n = stream_->read(buf_ + end_, kCapacity - end_);
    if (n <= 0) return -1;
    end_ += n;
    return buf_[pos_++];
}

int MGB2312Decoder::decode(MByteSource& in) {
    int b = in.next();
    if (b < 0x81 || b == 0xFF) return b;  // the end, or a single byte
    int t = in.next();
    if (t < 0) return -1;
    if (!platform::isGbkTrailByte(uint8_t(t))) {
        in.unget();
        return 0xFFFD;
    }
    return platform::gbkDecodePair(uint8_t(b), uint8_t(t));
}

int IStreamDecoder::decodeMany(MByteSource& in, char16_t* out, int max) {
    if (max <= 0) return 0;
    int c = decode(in);
    if (c < 0) return -1;
    out[0] = char16_t(c);
    return 1;
}

// The runs below decode only characters whose bytes are all buffered and
// leave anything else (a character cut by the buffer's end, malformed input)
// to decode(), which reads more and logs as needed.
int MGB2312Decoder::decodeMany(MByteSource& in, char16_t* out, int max) {
    const uint8_t* p = in.cur();
    const uint8_t* e = in.end();
    int n = 0;
    while (n < max && p < e) {
        uint8_t b = *p;
        if (b < 0x81 || b == 0xFF) {
            out[n++] = b;
            ++p;
            continue;
        }
        if (p + 1 == e) break;
        if (!platform::isGbkTrailByte(p[1])) {
            out[n++] = u'\uFFFD';
            ++p;
            continue;
        }
        out[n++] = platform::gbkDecodePair(b, p[1]);
        p += 2;
    }
    in.advanceTo(p);
    return n > 0 ? n : IStreamDecoder::decodeMany(in, out, max);
}

int MUTF16Decoder::decodeMany(MByteSource& in, char16_t* out, int max) {
    const uint8_t* p = in.cur();
    const uint8_t* e = in.end();
    int n = 0;
    while (n < max && e - p >= 2) {
        out[n++] = char16_t(p[0] | p[1] << 8);
        p += 2;
    }
    in.advanceTo(p);
    return n > 0 ? n : IStreamDecoder::decodeMany(in, out, max);
}

// Malformed sequences whose bytes are all buffered are handled here too,
// exactly as decode() handles them (one space, the same bytes consumed), but
// the run logs once, with the first error's line: a page in another
// encoding would otherwise take the log's lock and allocate per byte.
int MUTFDecoder::decodeMany(MByteSource& in, char16_t* out, int max) {
    const uint8_t* p = in.cur();
    const uint8_t* e = in.end();
    int n = 0;
    const char16_t* firstError = nullptr;
    auto bad = [&](const char16_t* line, int consumed) {
        if (!firstError) firstError = line;
        out[n++] = u' ';
        p += consumed;
    };
    while (n < max && p < e) {
        uint8_t b = *p;
        if (b < 0x80) {
            out[n++] = b;
            ++p;
        } else if ((b >> 5) == 6) {
            if (e - p < 2) break;
            if ((p[1] & 0xC0) != 0x80) {
                bad(u"utf - decoder error 2!!\n", 1);
                continue;
            }
            out[n++] = char16_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if ((b >> 4) == 14) {
            if (e - p < 2) break;
            if ((p[1] & 0xC0) != 0x80) {
                bad(u"utf - decoder error4.1!!\n", 1);
                continue;
            }
            if (e - p < 3) break;
            if ((p[2] & 0xC0) != 0x80) {
                bad(u"utf - decoder error5 !!\n", 2);
                continue;
            }
            out[n++] = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            bad(u"utf - decoder error6 !!\n", 1);
        }
    }
    in.advanceTo(p);
    if (firstError) MLog::instance()->append(firstError);
    return n > 0 ? n : IStreamDecoder::decodeMany(in, out, max);
}

int MUTF16Decoder::decode(MByteSource& in) {
    int lo = in.next();
    if (lo < 0) return -1;
    int hi = in.next();
    if (hi < 0) return -1;
    return lo | hi << 8;
}

namespace {

int utfError(const char16_t* line) {
    MLog::instance()->append(line);
    return 32;
}

}  // namespace

int MUTFDecoder::decode(MByteSource& in) {
    int lead = in.next();
    if (lead < 0x80) return lead;  // ASCII, or -1 at the end
    switch (lead >> 4) {
    case 12:
    case 13: {
        int b1 = in.next();
        if (b1 < 0) return utfError(u"utf - decoder error 1!!\n");
        if ((b1 & 0xC0) == 0x80) return (lead & 0x1F) << 6 | (b1 & 0x3F);
        in.unget();
        return utfError(u"utf - decoder error 2!!\n");
    }
    case 14: {
        int b1 = in.next();
        if (b1 < 0) return utfError(u"utf - decoder error3 !!\n");
        if ((b1 & 0xC0) != 0x80) {
            in.unget();
            return utfError(u"utf - decoder error4.1!!\n");
        }
        int b2 = in.next();
        if (b2 < 0) return utfError(u"utf - decoder error4 !!\n");
        if ((b2 & 0xC0) == 0x80) return (lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        in.unget();
        return utfError(u"utf - decoder error5 !!\n");
    }
    default:
        return utfError(u"utf - decoder error6 !!\n");
    }
}

std::unique_ptr<IStreamDecoder> MStreamDecoderRader::decoderForCharset(const CString& name) {
    CString n = name;
    n.MakeLower();
    if (n.Find(u"gb2312") >= 0 || n.Find(u"gbk") >= 0 || n.Find(u"gb18030") >= 0 || n.Find(u"cp936") >= 0)
        return std::make_unique<MGB2312Decoder>();
    if (n.Find(u"utf-16") >= 0) return std::make_unique<MUTF16Decoder>();
    return std::make_unique<MUTFDecoder>();
}

std::unique_ptr<MStreamDecoderRader> MStreamDecoderRader::createReader(MInputStream* stream, const CString& charset) {
    CString n = charset;
    n.MakeLower();
    if (n == u"utf-8" || n == u"utf-16" || n == u"gb2312" || n == u"gbk" || n == u"gb18030" || n == u"cp936" ||
        n == u"x-gbk")
        return std::make_unique<MStreamDecoderRader>(stream, decoderForCharset(n));
    return std::make_unique<MStreamWAPAutoDecoderRader>(stream);
}

bool MStreamWAPAutoDecoderRader::prepare() {
    source_.mark();
    std::u16string head;
    bool utf16 = false;
    int skip = 0;  // byte-order mark bytes not delivered
    for (int i = 0; i < kSniffLimit; ++i) {
        int b = source_.next();
        if (b < 0) break;
        if (b == 0xFF) {
            // UTF-16: the mark and the byte after it are not text.
            utf16 = true;
            skip = source_.next() < 0 ? i + 1 : i + 2;
            break;
        }
        head.push_back(char16_t(b));
        if (b == '>') break;
    }
    source_.rewind();
    if (utf16) {
        // Bytes before a mark in the head are dropped with it.
        for (int i = 0; i < skip; ++i) source_.next();
        decoder_ = std::make_unique<MUTF16Decoder>();
        return true;
    }
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        for (int i = 0; i < 3; ++i) source_.next();  // a UTF-8 byte-order mark
    }
    decoder_ = decoderForCharset(CString(head));
    return true;
}

int IReader::readMany(char16_t* out, int max) {
    int n = 0;
    for (int c; n < max && (c = read()) >= 0;) out[n++] = char16_t(c);
    return n > 0 || max <= 0 ? n : -1;
}

int MStreamDecoderRader::readMany(char16_t* out, int max) {
    if (max <= 0) return 0;
    if (next_ != end_) {
        int n = end_ - next_ < max ? int(end_ - next_) : max;
        std::memcpy(out, next_, size_t(n) * sizeof(char16_t));
        next_ += n;
        return n;
    }
    if (!decoder_ && !prepare()) return -1;
    int n = decoder_->decodeMany(source_, out, max);
    return n > 0 ? n : -1;
}

int MStreamDecoderRader::fill() {
    if (!decoder_ && !prepare()) return -1;
    int n = decoder_->decodeMany(source_, chars_, int(sizeof chars_ / sizeof chars_[0]));
    if (n <= 0) return -1;
    end_ = chars_ + n;
    next_ = chars_ + 1;
    return chars_[0];
}
