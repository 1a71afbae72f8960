// A forward-only string tokenizer, colon-separated field records, the URL
// query reader and the functions that take URLs apart and put them together.
//
// StringTokenizer keeps a current token [position, end) over a caller-owned
// string; next() moves to the following token (ended by a delimiter or the
// text's end) and token() cuts pieces off the front of the current one. An
// empty delimiter means "none" everywhere, so no call can stand still.
#pragma once

#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "support/name_value.h"

struct StringTokenizer {
    // The text must outlive the tokenizer.
    explicit StringTokenizer(const CString& text) : text(&text) {}

    // Moves to the next token, ended by `delimiter` (empty: the text's end).
    // A delimiter at index 0 of the text does not count, so a text that starts
    // with it is one token. False when nothing is left.
    bool next(std::u16string_view delimiter = {});
    // Copies the current token up to `delimiter` (or its rest) and moves past
    // the delimiter; false, out unchanged, when the token is used up.
    bool token(CString& out, std::u16string_view delimiter = {});
    // token() as a new string (empty when nothing is left).
    CString rest(std::u16string_view delimiter = {});
    bool rest(CString& out) { return token(out); }
    // next(delimiter), then splits the token at `separator`: without it, the
    // name is empty and the value the whole token.
    bool nextPair(NameValue& pair, std::u16string_view separator, std::u16string_view delimiter);
    // Exactly n characters from the position (within the current token).
    bool readChars(CString& out, int n);

    int position = 0;
    int end = 0;
    int delimiterLength = 0;
    const CString* text;
};

// Skips the characters of `separators` from `position`, then gives the run
// of other characters and moves past it and one separator. No token left:
// empty text and position -1 (also when called again with -1).
CString tokenizeText(const CString& text, std::u16string_view separators, int& position);
inline bool tokenizeText(const CString& text, CString& token, std::u16string_view separators, int& position) {
    token = tokenizeText(text, separators, position);
    return position >= 0;
}

// Five fields of a ':'-separated command: three fields, then (withKey) one
// ending at '=' and the rest, or the rest as the fourth. The rest keeps its
// further colons; missing fields are empty.
struct FieldRecord {
    CString field[5];

    // Fills the fields in order; a field with no text left keeps its content.
    void parse(const CString& text, bool withKey);
    // The first four fields joined with ":".
    CString toString() const;
};
FieldRecord splitFields(const CString& text, bool withKey);

// Walks the (name, value) pairs of a URL's query, both URL-decoded. A piece
// without "=" gives an empty name and the piece as the value.
class UrlQueryReader {
public:
    // The URL must outlive the reader.
    explicit UrlQueryReader(const CString& url);
    bool next(NameValue& pair);
    const CString& base() const { return base_; }

private:
    StringTokenizer tok_;
    CString base_;
};

// URL pieces over plain strings. The URL type derives from this, so these
// are also reachable as Url::withoutQuery and so on.
struct UrlPieces {
    // The text before the first "?" when it stands at index 1 or later.
    static CString withoutQuery(const CString& url);
    // Before the last "#"; the whole URL and false when there is none.
    static bool withoutFragment(const CString& url, CString& out);
    // After the last "#"; false when there is none.
    static bool fragment(const CString& url, CString& out);
    // From the first "." (included); false when there is none.
    static bool fromFirstDot(const CString& url, CString& out);
    // A safe leaf file name for the URL's last path piece: decoded, without
    // query or fragment, with no separators, "..", NULs or control
    // characters; "download" when nothing usable is left.
    static CString fileNameFromUrl(const CString& url);
    // Takes a URL apart: the base before "?", the query pairs as they stand
    // (not decoded) and the fragment.
    static void splitQuery(const CString& url, CString& base, NameValueList& pairs, CString& fragment);
    // Appends "?" (first) or "&", then urlEncode(name) "=" urlEncode(value).
    static void appendParam(CString& url, const CString& name, const CString& value, bool first);
    // appendParam choosing "?" when the URL holds none yet.
    static void addParam(CString& url, const CString& name, const CString& value);
    // addParam, skipping an empty name.
    static void appendParamIfAny(CString& url, const CString& name, const CString& value);
    // Puts a URL together from its pieces (names and values as they stand).
    static bool buildWithPostfields(CString& out, const CString& base, const NameValueList& pairs,
                                    const CString& fragment);
    // Escapes a URL for sending: an unescaped base gets urlEscape, query
    // values with non-ASCII text get urlEncode. False for an empty URL.
    static bool encodeForRequest(const CString& url, CString& out);
};
