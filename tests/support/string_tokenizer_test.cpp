/*
 * Runs tables of input and expected output through the text splitters and the URL helpers built
 * for query strings, file names and requests. The splitters are stateful: a tokenizer first marks
 * the end of a piece with next() and then hands it out, while the query reader yields one decoded
 * pair per call until it returns false. The URL checks cover the opposite direction too, taking an
 * address apart and building it again. Much of the table content is about edges, such as a
 * delimiter at index 0, empty pieces and escapes that are already present.
 */
#include "support/string_tokenizer.h"
#include "support/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token next() yields with the delimiter, joined with "|".
std::u16string tokens(const CString& text, std::u16string_view delim) {
    StringTokenizer t(text);
    std::u16string out;
    // Bounds the loop, so a tokenizer that stops advancing yields a wrong string and a failed
    // comparison instead of a hang.
    int guard = 0;
    // next() must come before token(): it finds where the piece ends, and token() then takes it.
    while (t.next(delim) && ++guard < 100) {
        CString piece;
        t.token(piece);
        out += piece.view();
        out += u'|';
    }
    return out;
}

}  // namespace

TEST(StringTokenizer, NextAndToken) {
    struct Case {
        const char16_t* text;
        const char16_t* delim;
        const char16_t* want;
    } cases[] = {
        {u"a,b,c", u",", u"a|b|c|"},
        {u"a,,b", u",", u"a||b|"},
        {u"a,", u",", u"a|"},       // no empty token after a trailing delimiter
        {u",a,b", u",", u",a,b|"},  // a delimiter at index 0 does not count
        {u"a::b", u"::", u"a|b|"},
        {u"abc", u"", u"abc|"},  // an empty delimiter is no delimiter
        {u"", u",", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text, c.delim), c.want) << CString(c.text);

    // token() with an empty delimiter takes the rest instead of standing still.
    CString text(u"x=1");
    // The first token() consumes all of "x=1", so the second has nothing left and returns false.
    StringTokenizer t(text);
    ASSERT_TRUE(t.next());
    CString a, b;
    EXPECT_TRUE(t.token(a, u""));
    EXPECT_EQ(a, u"x=1");
    EXPECT_FALSE(t.token(b, u""));

    CString s(u"abcdef");
    StringTokenizer r(s);
    // Sets the limit at index 3, so the reads below see "abc" and never "def". A refused read
    // consumes nothing: after the two failures, reading 2 still gives "ab" and leaves "c".
    r.next(u"d");
    CString piece;
    EXPECT_FALSE(r.readChars(piece, 4));  // only "abc" before the delimiter
    EXPECT_FALSE(r.readChars(piece, -1));
    EXPECT_TRUE(r.readChars(piece, 2));
    EXPECT_EQ(piece, u"ab");
    EXPECT_TRUE(r.readChars(piece, 0));
    EXPECT_EQ(piece, u"");
    EXPECT_EQ(r.rest(), u"c");
}

TEST(StringTokenizer, TokenizeText) {
    CString text(u">>a>>bc>>>>d>");
    // Both the start index and the result state: each call moves it past the token it returned,
    // and -1 marks the end. A further call with -1 gives an empty string and leaves it at -1.
    int pos = 0;
    std::vector<CString> got;
    // Runs of delimiters are skipped here, unlike in StringTokenizer, where "a,,b" gives an empty
    // middle token.
    for (CString tok; tokenizeText(text, tok, u">", pos);) got.push_back(tok);
    EXPECT_EQ(got, (std::vector<CString>{u"a", u"bc", u"d"}));
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(tokenizeText(text, u">", pos), u"");
    EXPECT_EQ(pos, -1);
}

TEST(FieldRecord, SplitFields) {
    struct Case {
        const char16_t* text;
        // With a key, the fourth field is cut at its first "=", so "k=v:w" becomes "k" and "v:w".
        // Without one, it keeps the rest of the text, colons and "=" included, and the fifth stays
        // empty.
        bool withKey;
        std::vector<CString> want;
    } cases[] = {
        {u"ext:dlg:close:3", false, {u"ext", u"dlg", u"close", u"3", u""}},
        {u"a:b", false, {u"a", u"b", u"", u"", u""}},
        {u"a:b:c:d=e", true, {u"a", u"b", u"c", u"d", u"e"}},
        {u"ext:script:go:http://x/?a=b", false, {u"ext", u"script", u"go", u"http://x/?a=b", u""}},
        {u"ext:script:set:k=v:w", true, {u"ext", u"script", u"set", u"k", u"v:w"}},
        {u"", true, {u"", u"", u"", u"", u""}},
    };
    for (const Case& c : cases) {
        FieldRecord r = splitFields(c.text, c.withKey);
        std::vector<CString> got(r.field, r.field + 5);
        EXPECT_EQ(got, c.want) << CString(c.text);
    }
    FieldRecord r = splitFields(u"a:b:c:d:e", false);
    EXPECT_EQ(r.toString(), u"a:b:c:d:e");
    // parse() keeps the former content of fields it has no text for.
    r.parse(u"x:y", false);
    // A record that is parsed into twice can therefore mix old and new text; splitFields() starts
    // from empty fields.
    EXPECT_EQ(r.field[2], u"c");
}

// Compared with Python's parse_qsl(keep_blank_values=True); the differences
// are ours by design: a piece without "=" is a value with an empty name, and
// an empty piece gives an empty pair.
TEST(UrlQueryReader, ReadsPairsDecoded) {
    struct Case {
        const char16_t* url;
        std::vector<std::pair<CString, CString>> want;
    } cases[] = {
        {u"http://h/p", {}},
        {u"http://h/p?x=1&y", {{u"x", u"1"}, {u"", u"y"}}},
        {u"http://h/p?a=%20b&c=d%3D", {{u"a", u" b"}, {u"c", u"d="}}},
        {u"http://h/p?=v&&k=", {{u"", u"v"}, {u"", u""}, {u"k", u""}}},
        {u"http://h/p?k=v=w", {{u"k", u"v=w"}}},
        {u"http://h/p?n%3Dm=%E4%B8%AD", {{u"n=m", u"\u4e2d"}}},
        {u"?a=1", {}},  // a "?" at index 0 is not a query
    };
    for (const Case& c : cases) {
        CString url(c.url);
        UrlQueryReader q(url);
        std::vector<std::pair<CString, CString>> got;
        // One pair is reused for all calls, so next() has to set both halves: for "x=1&y" the
        // second pair must have an empty name, not the old "x".
        NameValue p;
        while (q.next(p)) got.emplace_back(p.name, p.value);
        EXPECT_EQ(got, c.want) << url;
    }
    CString url(u"http://h/p?x=1");
    EXPECT_EQ(UrlQueryReader(url).base(), u"http://h/p");
}

TEST(UrlPieceOperations, SimplePieces) {
    EXPECT_EQ(Url::withoutQuery(u"http://h/p?q#f"), u"http://h/p");
    // A "?" at index 0 starts no query here either, so the text comes back whole.
    EXPECT_EQ(Url::withoutQuery(u"?q=1"), u"?q=1");
    CString out;
    EXPECT_TRUE(Url::withoutFragment(u"a#b#c", out));
    // The cut is at the last "#", so the earlier one stays in the base.
    EXPECT_EQ(out, u"a#b");
    EXPECT_FALSE(Url::withoutFragment(u"abc", out));
    // False only reports that there was no "#"; the output is still filled with the whole text.
    EXPECT_EQ(out, u"abc");
    EXPECT_TRUE(Url::fragment(u"a#b#c", out));
    EXPECT_EQ(out, u"c");
    EXPECT_TRUE(Url::fromFirstDot(u"www.a.com", out));
    EXPECT_EQ(out, u".a.com");

    CString url(u"http://h/p");
    // The first parameter is joined with "?" and the next with "&". Names and values are escaped,
    // so the "&" inside "x&y" becomes %26 and cannot split the pair.
    Url::addParam(url, u"a b", u"x&y");
    Url::addParam(url, u"c", u"\u4e2d");
    Url::appendParamIfAny(url, u"", u"skipped");
    EXPECT_EQ(url, u"http://h/p?a%20b=x%26y&c=%e4%b8%ad");
}

// Names taken from URLs must stay plain leaves of the download folder.
TEST(UrlPieceOperations, FileNameFromUrlIsALeaf) {
    // The last segment is chosen before unescaping: "..%2F..%2Fetc%2Fpasswd" is one segment, and
    // its slashes and leading dots are dropped afterwards, leaving "etcpasswd". Control characters
    // go as well, and a name with nothing left becomes "download".
    struct Case {
        const char16_t* url;
        const char16_t* want;
    } cases[] = {
        {u"http://h/dir/report%20v2.pdf?dl=1", u"report v2.pdf"},
        {u"http://h/a/b.txt#top", u"b.txt"},
        {u"http://h/x/%5C..%5C..%5Cevil.sh", u"evil.sh"},
        {u"http://h/x/..%2F..%2Fetc%2Fpasswd", u"etcpasswd"},
        {u"http://h/x/..", u"download"},
        {u"http://h/", u"download"},
        {u"http://h/x/evil.exe%00.txt", u"evil.exe.txt"},
        {u"http://h/x/a%0D%0Ab%09c", u"abc"},
        {u"http://h/x/.hidden", u"hidden"},
        {u"http://h/x/%E4%B8%AD.txt", u"\u4e2d.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Url::fileNameFromUrl(c.url), c.want) << CString(c.url);
}

TEST(UrlPieceOperations, SplitAndBuildRoundTrip) {
    const char16_t* urls[] = {
        u"http://h/p?x=1&y#frag", u"http://h/p", u"http://h/p?a=&c", u"http://h/p#only", u"",
    };
    // The round trip relies on empty names and empty values staying distinct: "c" is a value
    // without a name and is written back without "=", while "a=" keeps its "=".
    for (const char16_t* u : urls) {
        CString base, frag, rebuilt;
        NameValueList pairs;
        Url::splitQuery(u, base, pairs, frag);
        Url::buildWithPostfields(rebuilt, base, pairs, frag);
        EXPECT_EQ(rebuilt, u) << CString(u);
    }
    CString base, frag;
    NameValueList pairs;
    Url::splitQuery(u"http://h/p?x=%41&y#f", base, pairs, frag);
    EXPECT_EQ(base, u"http://h/p");
    EXPECT_EQ(frag, u"f");
    ASSERT_EQ(pairs.count(), 2);
    // Decoding here would turn "%41" into "A", and the rebuilt address would no longer equal the
    // original.
    EXPECT_EQ(pairs.valueAt(0), u"%41");  // not decoded
    EXPECT_EQ(pairs.nameAt(1), u"");
    EXPECT_EQ(pairs.valueAt(1), u"y");
}

TEST(UrlPieceOperations, EncodeForRequest) {
    // Base and query follow different rules: a space is escaped in the base but stays in the
    // query, and a non-ASCII character gets upper-case hex in the base and lower-case hex in the
    // query.
    struct Case {
        const char16_t* url;
        const char16_t* want;
    } cases[] = {
        {u"http://h/a b/c?q=x y", u"http://h/a%20b/c?q=x y"},
        {u"http://h/a%20b/c", u"http://h/a%20b/c"},  // already escaped base unchanged
        {u"http://h/p?q=\u4e2d&r=ok", u"http://h/p?q=%e4%b8%ad&r=ok"},
        {u"http://h/\u4e2d?x=1#f", u"http://h/%E4%B8%AD?x=1#f"},
    };
    for (const Case& c : cases) {
        CString out;
        EXPECT_TRUE(Url::encodeForRequest(c.url, out));
        EXPECT_EQ(out, c.want) << CString(c.url);
    }
    // Starts non-empty to show that a refused empty address also clears the output.
    CString out(u"x");
    EXPECT_FALSE(Url::encodeForRequest(u"", out));
    EXPECT_EQ(out, u"");
}
