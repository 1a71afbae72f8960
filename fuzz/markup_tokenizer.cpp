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
#include "fuzz/piece_stream.h"
#include "support/text_decoder.h"

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// No lone surrogate in the tokens: the input has none (see Paired below), so
// one here would come from reference decoding or a text split.
void checkPairs(const CString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        if (isHigh(s[i]) && isLow(s[i + 1]))
            ++i;
        else if (isHigh(s[i]) || isLow(s[i]))
            abort();
    }
}

// The decoder's characters with lone surrogates (UTF-8 can spell them as
// ED A0..BF) made U+FFFD, so the check above sees only what the tokenizer made.
struct Paired : IReader {
    IReader& in;
    int held = -2;     // a character read ahead, not yet checked
    int pairLow = -2;  // the low half of a pair already checked
    explicit Paired(IReader& r) : in(r) {}
    int take() {
        if (held == -2) return in.read();
        int c = held;
        held = -2;
        return c;
    }
    int read() override {
        if (pairLow != -2) {
            int low = pairLow;
            pairLow = -2;
            return low;
        }
        int c = take();
        if (c < 0xD800 || c > 0xDFFF) return c;
        if (c >= 0xDC00) return 0xFFFD;
        int d = take();
        if (d >= 0xDC00 && d <= 0xDFFF) {
            pairLow = d;
            return c;
        }
        held = d;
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
                if (tag->attributes.value(i).size() > size_t(MNVParser::kMaxValueLength)) abort();
            // Attribute values become variables, as setvar does.
            if (tag->attributes.count() > 0)
                session.set(CString(tag->attributes.name(0)), CString(tag->attributes.value(0)));
        }
        tag->substituteVars(&vars);
        tag->substituteVars(&session);
        const CString& text = tag->text();
        if (text.GetLength() > WmlVars::kMaxResultLength) abort();
        for (int i = 0; i < tag->attributes.count(); ++i)
            if (tag->attributes.value(i).size() > size_t(WmlVars::kMaxResultLength)) abort();
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    FuzzPieces in(data + 1, size - 1, 1 + data[0]);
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
