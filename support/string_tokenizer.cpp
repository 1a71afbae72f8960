// The tokenizer, field records, query reader and URL pieces (see
// string_tokenizer.h).
//
// All positions are indexes into the caller's string; every piece is copied
// out as a new CString, so there are no fixed buffers and no length limits
// beyond the string's own.
#include "support/string_tokenizer.h"

#include "support/file_utils.h"
#include "support/text_codec.h"

namespace {

// Index of `what` at or after `from`, or -1; an empty `what` is never found.
int findFrom(const CString& text, std::u16string_view what, int from) {
    // With an empty delimiter, next() and token() therefore take everything up to the end of their
    // range.
    if (what.empty()) return -1;
    return text.Find(what, from);
}

}  // namespace

// Sets the current piece to position..end, which token() and readChars() then eat from the front.
// In "a=1&b=2" split at "&", the piece after 0..3 starts at 3 + 1 = 4 and ends at 7, and the call
// after that answers false.
bool StringTokenizer::next(std::u16string_view delimiter) {
    int len = text->GetLength();
    // Counts from the end of the last piece, not from where token() stopped, so an unread
    // remainder is skipped. delimiterLength is 0 when that piece ran to the end of the text.
    position = end + delimiterLength;
    if (position >= len) {
        // Park at the end so later calls keep answering false.
        position = end = len;
        delimiterLength = 0;
        return false;
    }
    int i = findFrom(*text, delimiter, position);
    // A delimiter at index 0 does not split, and the piece then runs to the end of the text.
    // Further on, two delimiters in a row do give an empty piece.
    if (i >= 1) {
        end = i;
        delimiterLength = int(delimiter.size());
    } else {
        end = len;
        delimiterLength = 0;
    }
    return true;
}

bool StringTokenizer::token(CString& out, std::u16string_view delimiter) {
    if (position >= end) return false;
    int i = findFrom(*text, delimiter, position);
    // The search runs over the whole text, so a hit at or past end belongs to a later piece and is
    // ignored here.
    if (i >= 0 && i < end) {
        out = text->Mid(position, i - position);
        position = i + int(delimiter.size());
    } else {
        out = text->Mid(position, end - position);
        position = end;
    }
    return true;
}

CString StringTokenizer::rest(std::u16string_view delimiter) {
    CString out;
    token(out, delimiter);
    return out;
}

bool StringTokenizer::nextPair(NameValue& pair, std::u16string_view separator, std::u16string_view delimiter) {
    if (!next(delimiter)) return false;
    // Cleared first because token() leaves its target alone when nothing is left: for "a=" the
    // value would otherwise keep the text of the previous pair.
    pair.name.Empty();
    pair.value.Empty();
    int i = findFrom(*text, separator, position);
    if (i >= 0 && i <= end) {
        token(pair.name, separator);
        token(pair.value);
    } else {
        // A piece without a separator becomes a value with an empty name, so "b" in "a=1&b" yields
        // name "" and value "b".
        token(pair.value);
    }
    return true;
}

bool StringTokenizer::readChars(CString& out, int n) {
    // All or nothing: when fewer than n characters remain in the piece, neither out nor position
    // changes.
    if (n < 0 || n > end - position) return false;
    out = text->Mid(position, n);
    position += n;
    return true;
}

// The position is the caller's cursor, and -1 marks the end. For ",a,b" split at "," from 0, the
// calls give "a" with position 3, then "b" with position 4, then an empty string with position -1.
// Runs of separators are skipped, so an empty result means there are no more tokens.
CString tokenizeText(const CString& text, std::u16string_view separators, int& position) {
    int len = text.GetLength();
    auto isSep = [&](char16_t c) { return separators.find(c) != std::u16string_view::npos; };
    int p = position;
    if (p < 0) return CString();
    while (p < len && isSep(text[p])) ++p;
    if (p >= len) {
        position = -1;
        return CString();
    }
    int q = p;
    while (q < len && !isSep(text[q])) ++q;
    position = q < len ? q + 1 : len;
    return text.Mid(p, q - p);
}

// ---- field records ------------------------------------------------------------

void FieldRecord::parse(const CString& text, bool withKey) {
    // Fields are not cleared first: a text with too few parts, or an empty one, leaves the
    // remaining fields as they were.
    StringTokenizer t(text);
    if (!t.next()) return;
    t.token(field[0], u":");
    t.token(field[1], u":");
    t.token(field[2], u":");
    if (withKey) {
        t.token(field[3], u"=");
        t.token(field[4]);
    } else {
        t.token(field[3]);
    }
}

// Joins only the first four fields; a value that parse() put into field[4] is not part of the
// text.
CString FieldRecord::toString() const { return field[0] + u":" + field[1] + u":" + field[2] + u":" + field[3]; }

FieldRecord splitFields(const CString& text, bool withKey) {
    FieldRecord r;
    r.parse(text, withKey);
    return r;
}

// ---- query reader -----------------------------------------------------------------

UrlQueryReader::UrlQueryReader(const CString& url) : tok_(url) {
    // The part before the question mark is taken as the first piece, which leaves the tokenizer
    // standing so that next() starts at the first pair.
    tok_.next(u"?");
    base_ = tok_.rest();
}

bool UrlQueryReader::next(NameValue& pair) {
    if (!tok_.nextPair(pair, u"=", u"&")) return false;
    // Decoding comes after the split, so an encoded "&" or "=" stays inside its value: "a=1%262"
    // gives the value "1&2".
    pair.value = urlDecode(pair.value.view());
    pair.name = urlDecode(pair.name.view());
    return true;
}

// ---- URL pieces ------------------------------------------------------------------------

CString UrlPieces::withoutQuery(const CString& url) {
    int i = url.Find(u'?');
    return i >= 1 ? url.Left(i) : url;
}

bool UrlPieces::withoutFragment(const CString& url, CString& out) {
    // The last "#" decides: "p#a#b" is cut to "p#a", and fragment() answers "b" for it. Without
    // any "#", out still receives the whole address.
    int i = url.ReverseFind(u'#');
    if (i < 0) {
        out = url;
        return false;
    }
    out = url.Left(i);
    return true;
}

bool UrlPieces::fragment(const CString& url, CString& out) {
    int i = url.ReverseFind(u'#');
    if (i < 0) return false;
    out = url.Mid(i + 1);
    return true;
}

bool UrlPieces::fromFirstDot(const CString& url, CString& out) {
    int i = url.Find(u'.');
    if (i < 0) return false;
    // The dot itself is kept, so "a.b.c" gives ".b.c".
    out = url.Mid(i);
    return true;
}

CString UrlPieces::fileNameFromUrl(const CString& url) {
    CString name = url;
    int slash = name.ReverseFind(u'/');
    if (slash >= 1) name = name.Mid(slash);
    // The query is cut before decoding, so an encoded question mark (%3F) in the name is not taken
    // for the start of a query.
    int q = name.Find(u'?');
    if (q >= 1) name = name.Left(q);
    name = sanitizeFileName(urlDecode(name.view()));
    int hash = name.ReverseFind(u'#');
    if (hash >= 1) name = name.Left(hash);
    // The name comes from the network: make it a plain leaf of the folder.
    return sanitizeLeafName(name);
}

void UrlPieces::splitQuery(const CString& url, CString& base, NameValueList& pairs, CString& fragmentOut) {
    // The fragment is taken off before the query is split, or it would end up in the last pair's
    // value.
    if (!fragment(url, fragmentOut)) fragmentOut.Empty();
    CString text;
    withoutFragment(url, text);
    if (text.IsEmpty()) {
        base = text;
        pairs.clear();
        return;
    }
    StringTokenizer t(text);
    t.next(u"?");
    base = t.rest();
    NameValue pair;
    while (t.nextPair(pair, u"=", u"&")) pairs.push(pair);
}

void UrlPieces::appendParam(CString& url, const CString& name, const CString& value, bool first) {
    url += first ? u'?' : u'&';
    url += urlEncode(name.view());
    url += u'=';
    url += urlEncode(value.view());
}

void UrlPieces::addParam(CString& url, const CString& name, const CString& value) {
    // The first parameter gets "?" and later ones "&": "p" becomes "p?a=1" and then "p?a=1&b=2".
    appendParam(url, name, value, url.Find(u'?') < 0);
}

void UrlPieces::appendParamIfAny(CString& url, const CString& name, const CString& value) {
    if (!name.IsEmpty()) addParam(url, name, value);
}

bool UrlPieces::buildWithPostfields(CString& out, const CString& base, const NameValueList& pairs,
                                    const CString& fragmentText) {
    out = base;
    bool baseHasQuery = base.Find(u'?') >= 0;
    // Names and values go out exactly as they are, so whatever needs encoding must be encoded
    // before this call.
    for (int i = 0; i < pairs.count(); ++i) {
        out += (i == 0 && !baseHasQuery) ? u'?' : u'&';
        // A pair without a name is written as its value alone, the counterpart of nextPair(), so
        // "p?x" comes out as "p?x" again.
        if (!pairs.nameAt(i).IsEmpty()) {
            out += pairs.nameAt(i);
            out += u'=';
        }
        out += pairs.valueAt(i);
    }
    if (!fragmentText.IsEmpty()) {
        out += u'#';
        out += fragmentText;
    }
    return true;
}

bool UrlPieces::encodeForRequest(const CString& url, CString& out) {
    if (url.IsEmpty()) {
        out.Empty();
        return false;
    }
    CString base, frag;
    NameValueList pairs;
    splitQuery(url, base, pairs, frag);
    for (int i = 0; i < pairs.count(); ++i) {
        NameValue& p = pairs.at(i);
        for (char16_t c : p.value.view()) {
            if (c >= 128) {
                // One character beyond ASCII gets the whole value encoded, while a pure ASCII
                // value stays untouched and keeps escapes it already has. The break is required,
                // since the loop walks a view of the string just replaced.
                p.value = urlEncode(p.value.view());
                break;
            }
        }
    }
    // If decoding changes the base, it already carries escapes and is left alone: "a%20b" decodes
    // to "a b", so it is not escaped a second time.
    if (urlDecode(base.view()) == base) base = urlEscape(base.view());
    return buildWithPostfields(out, base, pairs, frag);
}
