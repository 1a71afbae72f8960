// Arbitrary bytes as a markup page: decoded as UTF-8 in pieces of a size
// taken from the first byte, tokenized, every tag and text run put through
// WML variable substitution (with variables that refer to themselves) and
// reference removal. Every input must end with bounded tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "document/nv_parser.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "document/wap_session.h"
#include "support/text_decoder.h"

namespace {

class Pieces : public MInputStream {
public:
    Pieces(const uint8_t* p, size_t n, size_t piece) : p_(p), n_(n), piece_(piece) {}
    int read(uint8_t* buf, int count) override {
        if (pos_ >= n_) return kStreamEnd;
        size_t k = piece_ < size_t(count) ? piece_ : size_t(count);
        if (k > n_ - pos_) k = n_ - pos_;
        for (size_t i = 0; i < k; ++i) buf[i] = p_[pos_ + i];
        pos_ += k;
        return int(k);
    }

private:
    const uint8_t* p_;
    size_t n_, piece_, pos_ = 0;
};

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// No lone surrogate in the tokens: the input has none (see Paired below), so
// one here would come from reference decoding or a text split.
void checkPairs(const CString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        if (isHigh(s[i]) && isLow(s[i + 1])) ++i;
        else if (isHigh(s[i]) || isLow(s[i])) abort();
    }
}

// The decoder's characters with lone surrogates (UTF-8 can spell them as
// ED A0..BF) made U+FFFD, so the check above sees only what the tokenizer made.
struct Paired : IReader {
    IReader& in;
    int queued[2];
    int count = 0;  // characters in queued, read back to front
    explicit Paired(IReader& r) : in(r) {}
    int take() { return count ? queued[--count] : in.read(); }
    int read() override {
        int c = take();
        if (c < 0xD800 || c > 0xDFFF) return c;
        if (c >= 0xDC00) return 0xFFFD;
        int d = take();
        if (d >= 0xDC00 && d <= 0xDFFF) {
            queued[count++] = d;
            return c;
        }
        if (d >= 0) queued[count++] = d;
        return 0xFFFD;
    }
};

struct Sink : MTagOutListener {
    NameValueList vars;
    MWapSession session{u"fuzz"};
    int onTagOut(MTag* raw) override {
        std::unique_ptr<MTag> tag(raw);
        if (tag->kind == MTag::kText) {
            const CString& text = tag->text();
            if (text.IsEmpty() || text.GetLength() > MTagPasterEx::kTextSplit + 1) abort();
            checkPairs(text);
            if (WmlVars::removeReferences(text.view()).GetLength() > text.GetLength()) abort();
        } else {
            if (tag->id == 0 || !tag->canonicalName) abort();
            if (tag->attributes.count() > MNVParser::kMaxPairs) abort();
            for (int i = 0; i < tag->attributes.count(); ++i)
                if (tag->attributes.valueAt(i).GetLength() > MNVParser::kMaxValueLength) abort();
            // Attribute values become variables, as setvar does.
            if (tag->attributes.count() > 1)
                session.set(tag->attributes.nameAt(1), tag->attributes.valueAt(1));
        }
        tag->substituteVars(&vars);
        tag->substituteVars(&session);
        const CString& text = tag->text();
        if (text.GetLength() > WmlVars::kMaxResultLength) abort();
        for (int i = 0; i < tag->attributes.count(); ++i)
            if (tag->attributes.valueAt(i).GetLength() > WmlVars::kMaxResultLength) abort();
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    Pieces in(data + 1, size - 1, 1 + data[0]);
    MStreamDecoderRader reader(&in, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    Sink sink;
    sink.vars.add(u"x", u"a$(x)$x");
    sink.vars.add(u"y", u"$(x)$(y:e)$$");
    sink.vars.add(u"big", CString(u'z', 4000));
    Paired paired(reader);
    MTagPasterEx paster(&paired, &sink);
    paster.run();
    return 0;
}
