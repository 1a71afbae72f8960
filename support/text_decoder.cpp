#include "support/text_decoder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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
    default: return utfError(u"utf - decoder error6 !!\n");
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

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

bool isLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// Labels browsers read as Windows-1252.
constexpr std::string_view kLatin1Labels[] = {
    "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
    "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
    "us-ascii",       "windows-1252", "x-cp1252",
};
constexpr std::string_view kGbkLabels[] = {
    "gb2312", "gbk", "gb18030", "cp936", "x-gbk", "csgb2312", "chinese", "gb_2312-80", "euc-cn", "iso-ir-58",
};

template <size_t N>
bool listed(const std::string_view (&labels)[N], std::string_view name) {
    return std::find(std::begin(labels), std::end(labels), name) != std::end(labels);
}

}  // namespace

std::unique_ptr<IStreamDecoder> MStreamDecoderRader::decoderForName(std::string_view label) {
    // Leading and trailing blanks and quotes are not part of a label.
    while (!label.empty() && (label.front() == ' ' || label.front() == '"' || label.front() == '\''))
        label.remove_prefix(1);
    while (!label.empty() && (label.back() == ' ' || label.back() == '"' || label.back() == '\''))
        label.remove_suffix(1);
    // Names reach iconv only when they look like charset names.
    if (label.empty() || label.size() > 40 || !std::all_of(label.begin(), label.end(), isLabelChar)) return nullptr;
    const std::string name = lowered(label);
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8") return std::make_unique<MUTFDecoder>();
    if (listed(kGbkLabels, name)) return std::make_unique<MGB2312Decoder>();
    if (name == "utf-16" || name == "utf-16le") return std::make_unique<MUTF16Decoder>();
    if (listed(kLatin1Labels, name)) return MIconvDecoder::open("WINDOWS-1252");
    return MIconvDecoder::open(name.c_str());
}

std::unique_ptr<MStreamDecoderRader> MStreamDecoderRader::createReader(MInputStream* stream, const CString& charset) {
    if (!charset.IsEmpty()) {
        std::string name = charset.toUtf8();
        if (auto decoder = decoderForName(name))
            return std::make_unique<MStreamDecoderRader>(stream, std::move(decoder));
    }
    return std::make_unique<MStreamWAPAutoDecoderRader>(stream);
}

// ---- iconv ---------------------------------------------------------------------

std::unique_ptr<MIconvDecoder> MIconvDecoder::open(const char* name) {
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == iconv_t(-1)) return nullptr;
    return std::unique_ptr<MIconvDecoder>(new MIconvDecoder(cd, std::string_view(name) == "WINDOWS-1252"));
}

MIconvDecoder::~MIconvDecoder() { iconv_close(iconv_t(cd_)); }

int MIconvDecoder::decodeMany(MByteSource& in, char16_t* out, int max) {
    if (max <= 0) return 0;
    int n = 0;
    if (pending_ >= 0) {
        out[n++] = char16_t(pending_);
        pending_ = -1;
    }
    // Room for at least one surrogate pair; a unit beyond max waits in pending_.
    uint8_t bytes[2048];
    const size_t room = std::min<size_t>(sizeof bytes, std::max<size_t>(4, size_t(max - n) * 2));
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.cur()));
    size_t srcLeft = size_t(in.end() - in.cur());
    char* dst = reinterpret_cast<char*>(bytes);
    size_t dstLeft = room;
    std::vector<std::pair<size_t, char16_t>> bad;  // output offset, character
    while (srcLeft > 0 && dstLeft >= 2) {
        if (iconv(iconv_t(cd_), &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) break;
        if (errno != EILSEQ) break;  // output full, or a character cut by the buffer's end
        // One malformed byte: its stand-in goes between the converted runs.
        bad.emplace_back(room - dstLeft, char16_t(malformed(uint8_t(*src))));
        dst += 2;
        dstLeft -= 2;
        ++src;
        --srcLeft;
    }
    in.advanceTo(reinterpret_cast<const uint8_t*>(src));
    size_t written = room - dstLeft;
    size_t next = 0;
    for (size_t at = 0; at + 1 < written; at += 2) {
        char16_t unit =
            next < bad.size() && bad[next].first == at ? bad[next++].second : char16_t(bytes[at] | bytes[at + 1] << 8);
        if (n < max)
            out[n++] = unit;
        else
            pending_ = unit;
    }
    return n > 0 ? n : IStreamDecoder::decodeMany(in, out, max);
}

int MIconvDecoder::decode(MByteSource& in) {
    if (pending_ >= 0) {
        int c = pending_;
        pending_ = -1;
        return c;
    }
    // Byte by byte until iconv has a whole character.
    char bytes[8];
    size_t k = 0;
    in.mark();
    for (;;) {
        int b = in.next();
        if (b < 0) {
            in.release();
            return k == 0 ? -1 : 0xFFFD;  // a character cut off by the end
        }
        bytes[k++] = char(b);
        char* src = bytes;
        size_t srcLeft = k;
        uint8_t units[8];
        char* dst = reinterpret_cast<char*>(units);
        size_t dstLeft = sizeof units;
        size_t r = iconv(iconv_t(cd_), &src, &srcLeft, &dst, &dstLeft);
        size_t written = sizeof units - dstLeft;
        if (r == size_t(-1) && errno == EILSEQ && written == 0) {
            // Only the first byte is lost; the rest is read again.
            in.rewind();
            return malformed(uint8_t(in.next()));
        }
        if (written >= 2) {
            in.release();
            if (written >= 4) pending_ = units[2] | units[3] << 8;
            return units[0] | units[1] << 8;
        }
        if (srcLeft == 0) k = 0;  // a shift sequence: consumed, nothing to deliver
        if (k == sizeof bytes) {
            in.release();
            return 0xFFFD;
        }
    }
}

// ---- detection -------------------------------------------------------------------

bool MStreamWAPAutoDecoderRader::isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* e = p + bytes.size();
    while (p < e) {
        uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
        if (more < 0) return false;
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            if (p == e) return true;  // cut off by the end of what was read
            if ((*p & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

namespace {

// The label after `key` (blanks, '=', blanks, an optional quote) in text.
std::string labelAfter(std::string_view text, size_t keyEnd) {
    size_t i = keyEnd;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '=') return std::string();
    ++i;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) ++i;
    size_t start = i;
    while (i < text.size() && isLabelChar(text[i])) ++i;
    return std::string(text.substr(start, i - start));
}

}  // namespace

std::string MStreamWAPAutoDecoderRader::labelOf(std::string_view head) {
    std::string text = lowered(head);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\f') c = ' ';
    size_t start = text.find_first_not_of(' ');
    if (start != std::string::npos && text.compare(start, 5, "<?xml") == 0) {
        size_t end = text.find("?>", start);
        std::string_view decl =
            std::string_view(text).substr(start, end == std::string::npos ? text.npos : end - start);
        size_t at = decl.find("encoding");
        if (at != std::string::npos) {
            std::string label = labelAfter(decl, at + 8);
            if (!label.empty()) return label;
        }
    }
    for (size_t at = 0; (at = text.find("<meta", at)) != std::string::npos; at += 5) {
        size_t end = text.find('>', at);
        std::string_view tag = std::string_view(text).substr(at, end == std::string::npos ? text.npos : end - at);
        for (size_t key = 0; (key = tag.find("charset", key)) != std::string::npos; key += 7) {
            std::string label = labelAfter(tag, key + 7);
            if (!label.empty()) return label;
        }
    }
    return std::string();
}

namespace {

// Whether the bytes end inside a UTF-8 sequence whose lead is there.
bool endsInsideSequence(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = uint8_t(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
        return length > back && b >= 0xC2;
    }
    return false;
}

}  // namespace

bool MStreamWAPAutoDecoderRader::prepare() {
    // A slow page is shown as it comes: the head is judged on the bytes
    // that have arrived, and more are waited for only while they cannot
    // decide yet (before the first tag ends, while a plain-ASCII head may
    // still name a charset, inside a multi-byte character).
    source_.mark();
    std::string head;
    bool utf16 = false;
    int skip = 0;  // byte-order mark bytes not delivered
    bool beforeFirstTagEnd = true;
    bool ascii = true;
    auto decided = [&] {
        if (beforeFirstTagEnd) return false;
        if (!ascii && !isUtf8(head)) return true;  // no byte to come makes it UTF-8
        if (endsInsideSequence(head)) return false;
        if (!ascii || int(head.size()) >= kSniffLimit) return true;
        // Plain ASCII so far: a charset is named in the head, so once the
        // body (or a deck's card) has begun no label is to come.
        const std::string text = lowered(head);
        return text.find("<body") != std::string::npos || text.find("<card") != std::string::npos;
    };
    for (int i = 0; i < kValidityLimit; ++i) {
        if (source_.cur() == source_.end() && !head.empty() && decided()) break;
        int b = source_.next();
        if (b < 0) break;
        if (b == 0xFF && beforeFirstTagEnd && i < kSniffLimit && !(i == 1 && uint8_t(head[0]) == 0xFE)) {
            // UTF-16: the mark and the byte after it are not text.
            utf16 = true;
            skip = source_.next() < 0 ? i + 1 : i + 2;
            break;
        }
        head.push_back(char(b));
        if (b >= 0x80) ascii = false;
        if (b == '>') {
            beforeFirstTagEnd = false;
            // A head that names its charset decides at once.
            if (i < kSniffLimit) {
                const std::string label = labelOf(head);
                if (!label.empty() && label.find("utf-16") == std::string::npos && decoderForName(label)) break;
            }
        }
    }
    source_.rewind();
    if (utf16) {
        // Bytes before a mark in the head are dropped with it.
        for (int i = 0; i < skip; ++i) source_.next();
        decoder_ = std::make_unique<MUTF16Decoder>();
        return true;
    }
    auto startsWith = [&](std::string_view mark) { return std::string_view(head).substr(0, mark.size()) == mark; };
    if (startsWith("\xEF\xBB\xBF")) {
        for (int i = 0; i < 3; ++i) source_.next();  // a UTF-8 byte-order mark
        decoder_ = std::make_unique<MUTFDecoder>();
        return true;
    }
    if (startsWith("\xFE\xFF")) {
        source_.next();
        source_.next();
        decoder_ = MIconvDecoder::open("UTF-16BE");
        if (decoder_) return true;
    }
    std::string_view sniffed = std::string_view(head).substr(0, kSniffLimit);
    std::string label = labelOf(sniffed);
    // A label that is no charset, or names UTF-16 in a head that reads as
    // ASCII, does not count.
    if (!label.empty() && label.find("utf-16") == std::string::npos) decoder_ = decoderForName(label);
    if (decoder_) return true;
    // A charset name anywhere in the first tag, as in the declarations of
    // old stored decks.
    size_t firstTag = sniffed.find('>');
    std::string first = lowered(sniffed.substr(0, firstTag == std::string::npos ? sniffed.size() : firstTag + 1));
    if (first.find("gb2312") != std::string::npos || first.find("gbk") != std::string::npos)
        decoder_ = std::make_unique<MGB2312Decoder>();
    else if (isUtf8(head))
        decoder_ = std::make_unique<MUTFDecoder>();
    else
        decoder_ = std::make_unique<MGB2312Decoder>();  // the Chinese pages that name nothing
    return true;
}

int IReader::readMany(char16_t* out, int max) {
    if (endRead_) return max <= 0 ? 0 : -1;
    int n = 0;
    while (n < max) {
        const int c = read();
        if (c < 0) {
            endRead_ = true;
            break;
        }
        out[n++] = char16_t(c);
    }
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
