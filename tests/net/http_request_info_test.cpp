// Header-line operations and the attachment file name of the HTTP records,
// and where the readers of an address find its host.
#include <gtest/gtest.h>

#include <climits>

#include "net/cookies.h"
#include "net/http_request_info.h"
#include "support/url.h"

namespace {

TEST(HttpHeaders, FreshRecords) {
    MHttpRequestInfo req;
    EXPECT_EQ(req.timeout, 45000);
    EXPECT_EQ(req.tries, 3);
    EXPECT_EQ(req.maxRedirects, 10);
    MHttpResponseInfo resp;
    EXPECT_EQ(resp.status, -1);
    EXPECT_EQ(resp.contentLength, -1);
    resp.status = 200;
    resp.headerLines.push_back(u"X: y");
    resp.reset();
    EXPECT_EQ(resp.status, -1);
    EXPECT_TRUE(resp.headerLines.empty());
}

TEST(HttpHeaders, AddReplaceAndLookUp) {
    MHttpRequestInfo r;
    r.add(u"");
    EXPECT_TRUE(r.headerLines.empty());

    // Names match at the start of a line, in any case of letters.
    r.add(u"range: bytes=5-");
    r.addOrReplace(u"Range: bytes=0-900000");
    ASSERT_EQ(r.headerLines.size(), 1u);
    EXPECT_EQ(r.headerLines[0], u"Range: bytes=0-900000");
    r.addOrReplace(u"X-Other: 1");
    EXPECT_EQ(r.headerLines.size(), 2u);
    r.addOrReplace(u"NoSeparator:1");  // no ": ": nothing happens
    EXPECT_EQ(r.headerLines.size(), 2u);

    // Lines we build use the standard form; lookups accept the others too.
    r.addNameValue(u"Host", u"a.b");
    EXPECT_EQ(r.headerLines.back(), u"Host: a.b");
    CString v;
    for (const char16_t* line : {u"Host: a.b", u"Host :a.b", u"Host:a.b", u"HOST:   a.b"}) {
        MHttpRequestInfo q;
        q.add(line);
        EXPECT_TRUE(q.has(u"Host")) << CString(line);
        EXPECT_EQ(q.get(u"Host", v), 1);
        EXPECT_EQ(v, u"a.b") << CString(line);
        q.addOrReplace(u"Host :c.d");  // holds no ": ": changes nothing
        EXPECT_EQ(q.headerLines.size(), 1u);
    }
    v = u"stale";
    EXPECT_EQ(r.get(u"Missing", v), 0);
    EXPECT_EQ(v, u"");
}

TEST(HttpHeaders, Defaults) {
    MHttpRequestInfo get;
    get.add(u"Accept-Encoding: gzip");  // not an Accept line
    get.addDefaults(false);
    ASSERT_EQ(get.headerLines.size(), 3u);
    EXPECT_EQ(get.headerLines[1], HttpHeaders::kDefaultAccept);
    EXPECT_EQ(get.headerLines[2], u"Accept-Charset: gb2312,utf-8;q=0.7,*;q=0.7");

    MHttpRequestInfo post;
    post.add(u"content-type : application/x-www-form-urlencoded");
    post.add(u"Accept: */*");
    post.addDefaults(true);
    ASSERT_EQ(post.headerLines.size(), 3u);  // only Accept-Charset was missing
    EXPECT_EQ(post.headerLines[2], HttpHeaders::kDefaultAcceptCharset);

    MHttpRequestInfo fresh;
    fresh.addDefaults(true);
    EXPECT_EQ(fresh.headerLines[0], u"Content-Type: text/html");
}

TEST(HttpHeaders, MaxAge) {
    struct Case {
        const char16_t* line;
        int expected;
    } cases[] = {
        {nullptr, -1},
        {u"Cache-Control: no-cache", 0},
        {u"Cache-Control: max-age=60", 60},
        {u"cache-control: max-age=60, private", 60},
        {u"Cache-Control: max-age=", 0},
        {u"Cache-Control: max-age=99999999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        MHttpResponseInfo r;
        if (c.line) r.add(c.line);
        EXPECT_EQ(r.maxAge(), c.expected) << CString(c.line ? c.line : u"(none)");
    }
}

TEST(HttpHeaders, AttachmentFileName) {
    struct Case {
        const char16_t* disposition;
        const char16_t* expected;  // null: no name
    } cases[] = {
        {u"", nullptr},
        {u"attachment; filename=\"a:b.txt\"", u"ab.txt"},
        // A choice: the name ends at its closing quote, or at ';' when it is
        // not quoted. Taking everything after "filename=" up to the end
        // would save "x.txt; size=3", a name the server never gave.
        {u"attachment; filename=\"x.txt\"; size=3", u"x.txt"},
        {u"attachment; filename=plain.bin; size=3", u"plain.bin"},
        {u"attachment;", nullptr},
        {u"inline filename=report.pdf", u"report.pdf"},
        {u"inline; FileName=r.txt", u"r.txt"},
        {u"inline; name=r.txt", nullptr},
        // Direction controls go: the name shows the extension it has.
        {u"attachment; filename=\"invoice\u202Efdp.desktop\"", u"invoicefdp.desktop"},
        // The encoded name (RFC 5987) wins over the plain one, in either order.
        {u"attachment; filename=\"fallback.txt\"; filename*=UTF-8''%E6%96%87%E4%BB%B6.txt", u"\u6587\u4ef6.txt"},
        {u"attachment; filename*=utf-8'zh'%E6%96%87.txt; filename=\"fallback.txt\"", u"\u6587.txt"},
        {u"inline; FILENAME*=ISO-8859-1'en'%E9t%E9.txt", u"\u00e9t\u00e9.txt"},
        {u"attachment; filename*=UTF-8''a%20b.txt", u"a b.txt"},
        // ... and is made safe the same way.
        {u"attachment; filename*=UTF-8''invoice%E2%80%AEfdp.desktop", u"invoicefdp.desktop"},
        {u"attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", u"etcpasswd"},
        {u"attachment; filename*=UTF-8''..%5C..%5Cx.exe", u"x.exe"},
        {u"attachment; filename*=UTF-8''%2E%2E", nullptr},
        // One that does not decode leaves the plain name.
        {u"attachment; filename*=UTF-8''%FF%FE.txt; filename=\"ok.txt\"", u"ok.txt"},
        {u"attachment; filename*=UTF-8''%E6%9.txt; filename=\"ok.txt\"", u"ok.txt"},
        {u"attachment; filename*=KOI8-R''%C1.txt; filename=\"ok.txt\"", u"ok.txt"},
        {u"attachment; filename*=a.txt; filename=\"ok.txt\"", u"ok.txt"},
        {u"attachment; filename*=UTF-8''", nullptr},
    };
    for (const auto& c : cases) {
        MHttpResponseInfo r;
        r.contentDisposition = c.disposition;
        CString name = u"stale";
        int got = r.attachmentFileName(name);
        if (c.expected) {
            EXPECT_EQ(got, 1) << CString(c.disposition);
            EXPECT_EQ(name, c.expected) << CString(c.disposition);
        } else {
            EXPECT_EQ(got, 0) << CString(c.disposition);
            EXPECT_EQ(name, u"");
        }
    }
    // A name from the network never becomes a path.
    for (const char16_t* d : {u"attachment; filename=\"../../etc/passwd\"", u"attachment; filename=\"..\\..\\x.exe\"",
                              u"inline filename=/tmp/evil"}) {
        MHttpResponseInfo r;
        r.contentDisposition = d;
        CString name;
        r.attachmentFileName(name);
        EXPECT_LT(name.Find(u'/'), 0) << name;
        EXPECT_LT(name.Find(u'\\'), 0) << name;
        EXPECT_FALSE(name.StartsWith(u".")) << name;
    }
}

// The URL, the cookie store and the Referer read the host of an address
// alike: RFC 3986 ends the authority at the first '/', '?' or '#', and the
// user part at its '@'. The hosts below are read by hand from the RFC; a '@'
// in a query or fragment must never pass for the end of a user part.
TEST(AddressHost, EveryReaderFindsTheSameHost) {
    struct Case {
        const char16_t* address;
        const char16_t* host;  // RFC 3986's host
    } cases[] = {
        {u"http://example.com#top", u"example.com"},
        {u"http://example.com#top/x", u"example.com"},
        {u"http://example.com#top?q=1", u"example.com"},
        {u"http://example.com?q=a/b", u"example.com"},
        {u"http://example.com:8080#top", u"example.com"},
        {u"http://user:pw@example.com:8080/p", u"example.com"},
        {u"http://user@example.com#x@evil.test", u"example.com"},
        {u"http://example.com#x@evil.test", u"example.com"},
        {u"http://example.com?x@evil.test", u"example.com"},
        {u"http://example.com/p?x#y@evil.test", u"example.com"},
        {u"http://example.com/a@b/c", u"example.com"},
        {u"http://[::1]:8080#top", u"[::1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.address).toUtf8());
        EXPECT_EQ(Url::fromString(c.address).host, c.host);

        // The cookie store keeps an address literal's host without brackets.
        CString bare = c.host;
        if (bare.StartsWith(u"[")) bare = bare.Mid(1, bare.GetLength() - 2);
        MCookieStore store;
        store.open("");
        ASSERT_TRUE(store.setCookie(c.address, u"x=1"));
        const std::vector<MCookie> got = store.cookiesFor(c.address);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].domain, bare);

        const CString referer = refererToSend(c.address, u"http://target.example/");
        EXPECT_EQ(Url::fromString(referer).host, c.host) << referer.toUtf8();
        EXPECT_LT(referer.Find(u"user"), 0) << referer.toUtf8();
    }
}

}  // namespace
