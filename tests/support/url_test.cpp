// URL parsing and link resolution, as tables of cases. Resolution is checked
// against the examples of RFC 3986 section 5.4; the few places where the
// browser answers differently on purpose are marked.
#include "support/url.h"

#include <gtest/gtest.h>

namespace {

TEST(Url, Parse) {
    struct Case {
        const char16_t* text;
        const char16_t* full;
        const char16_t* scheme;
        const char16_t* host;
        // The port to connect to, filled in when the text gives none: 443 for https in either
        // case, 80 for http and also for wtai.
        int port;
        const char16_t* path;
        // Holds its leading "?", whereas the fragment below is stored without its "#".
        const char16_t* query;
        const char16_t* fragment;
        const char16_t* target;
    } cases[] = {
        {u"HTTPS://Host.example:443/a", u"HTTPS://Host.example/a", u"HTTPS", u"Host.example", 443, u"/a", u"", u"",
         u"/a"},
        {u"host/dir/page.wml", u"http://host/dir/page.wml", u"http", u"host", 80, u"/dir/page.wml", u"", u"",
         u"/dir/page.wml"},
        {u"http://h:8080", u"http://h:8080", u"http", u"h", 8080, u"", u"", u"", u"/"},
        {u"http://h/p?a=1&b=/x#frag", u"http://h/p?a=1&b=/x#frag", u"http", u"h", 80, u"/p", u"?a=1&b=/x", u"frag",
         u"/p?a=1&b=/x"},
        {u"http://h/a#b/c", u"http://h/a#b/c", u"http", u"h", 80, u"/a", u"", u"b/c", u"/a"},
        {u"http://h/a#b?c=1", u"http://h/a#b?c=1", u"http", u"h", 80, u"/a", u"", u"b?c=1", u"/a"},
        // A web address's "\\" is a "/" up to its query: the host ends there.
        {u"http://bank\\@other/x", u"http://bank/@other/x", u"http", u"bank", 80, u"/@other/x", u"", u"", u"/@other/x"},
        {u"HTTPS://h\\d\\p?x=\\y#\\z", u"HTTPS://h/d/p?x=\\y#\\z", u"HTTPS", u"h", 443, u"/d/p", u"?x=\\y", u"\\z",
         u"/d/p?x=\\y"},
        {u"http://h?q=1", u"http://h/?q=1", u"http", u"h", 80, u"/", u"?q=1", u"", u"/?q=1"},
        {u"http://h:0/x", u"http://h/x", u"http", u"h", 80, u"/x", u"", u"", u"/x"},        // port 0 falls back
        {u"https://h:99999/x", u"https:///x", u"https", u"", 443, u"/x", u"", u"", u"/x"},  // invalid: no host
        {u"http://h:/x", u"http://h/x", u"http", u"h", 80, u"/x", u"", u"", u"/x"},
        {u"http://user:pw@h:81/x", u"http://h:81/x", u"http", u"h", 81, u"/x", u"", u"", u"/x"},
        {u"http://[::1]:8080/g.jar", u"http://[::1]:8080/g.jar", u"http", u"[::1]", 8080, u"/g.jar", u"", u"",
         u"/g.jar"},
        {u"wtai://wp/mc;123", u"wtai://wp/mc;123", u"wtai", u"wp", 80, u"/mc;123", u"", u"", u"/mc;123"},
        {u"", u"http://", u"http", u"", 80, u"", u"", u"", u"/"},
    };
    for (const auto& c : cases) {
        // fromString hands back a Url even for a bad text, so the row with port 99999 can still
        // check the scheme, the default port 443 and the path beside an empty host.
        Url u = Url::fromString(c.text);
        SCOPED_TRACE(CString(c.text).toUtf8());
        EXPECT_EQ(u.full, c.full);
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.path, c.path);
        EXPECT_EQ(u.query, c.query);
        EXPECT_EQ(u.fragmentText, c.fragment);
        EXPECT_EQ(u.defaultPath(), c.target);
    }
}

// A host is a host name or an address literal and nothing else: anything a
// host never holds (a line break above all, which would become request text)
// makes the URL invalid and leaves its host empty.
TEST(Url, HostsThatNoHostNameHoldsMakeTheUrlInvalid) {
    // The first group of rows puts forbidden characters or broken brackets in the host, the second
    // shows what must stay accepted, and the last walks the port limits: 65535 passes, 65536
    // fails.
    struct Case {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"http://victim.example\r\nX-Injected: yes\r\nX-Pad:1/page", false},
        {u"http://a b/x", false},
        {u"http://a\tb/x", false},
        {u"http://a\vb/", false},
        {u"http://ab\x7f/", false},
        {u"http://a\x00b/", false},
        {u"http://a\u0085b/", false},  // C1 line break
        {u"http://a\u2028b/", false},  // line separator
        {u"http://a\u3000b/", false},  // ideographic space
        {u"http://a%0d%0ab/", false},
        {u"http://a<b>/", false},
        {u"http://a\"b/", false},
        {u"wtai://a\\b/", false},  // (a web address reads it as "/")
        {u"http://[::1/", false},
        {u"http://[::1]x/", false},
        {u"http://[g::1]/", false},
        {u"\t\v\r\t\v\r\t\v\r\t\v\r\t\v\r\t\v", false},
        {u"http://a-b.c_d.example:8080/x", true},
        {u"http://127.0.0.1/", true},
        {u"http://[::ffff:127.0.0.1]:81/", true},
        {u"http://\u4e2d\u6587.example/", true},
        {u"http://user:pw@h/", true},
        {u"http:///no-host", true},  // no host at all is not a bad one
        // A port is digits only, at most 65535.
        {u"http://h:8o8o/x", false},
        {u"http://h:80a/", false},
        {u"http://h:-1/", false},
        {u"http://h:65536/", false},
        {u"http://h:99999999999999999999/", false},
        {u"http://h:8080 /", false},
        {u"http://h:65535/", true},
        {u"http://h:/", true},  // an empty port is the scheme's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text).toUtf8());
        // A new object for each row, so that no verdict can come from the row before it.
        Url u;
        // The return value of parse() and the later answer of valid() must agree, since a caller
        // may look at either one.
        EXPECT_EQ(u.parse(c.text), c.valid);
        EXPECT_EQ(u.valid(), c.valid);
        if (!c.valid) {
            EXPECT_TRUE(u.host.IsEmpty());
            // The rejected host must not survive in the rebuilt text either: no control character,
            // space or DEL may be left in it. The code is printed as a number because such
            // characters would not show in a failure message.
            for (char16_t ch : u.full.view()) EXPECT_TRUE(ch > 0x20 && ch != 0x7f) << int(ch);
        }
    }
    // A later parse of a good URL makes the object valid again.
    Url u;
    // This failed parse leaves the object invalid with an empty host. The parse after it must
    // reset both, or a reused Url would go on refusing good addresses.
    u.parse(u"http://a b/");
    EXPECT_TRUE(u.parse(u"http://ab/"));
    EXPECT_TRUE(u.valid());
    EXPECT_EQ(u.host, u"ab");
}

// One link as a page would write it, and the absolute text it must become against the base of its
// table.
struct Resolution {
    const char16_t* link;
    const char16_t* expected;
};

// The base is parsed once and used for all rows, so resolving a link must not alter it. Every
// table fails at the same line here, which is why the link is printed with the failure.
void checkResolutions(const char16_t* base, std::initializer_list<Resolution> cases) {
    Url u = Url::fromString(base);
    for (const auto& c : cases) EXPECT_EQ(u.resolveRelative(c.link), c.expected) << CString(c.link);
}

// The base's directory is "/b/c/": its last segment "d;p" and its query are dropped before a
// relative path is joined. "../g" thus gives "/b/c/../g" and then "/b/g", and surplus ".." steps
// stop at the root. Dots after "?" or "#" are plain text, so "g?y/../x" keeps them.
TEST(Url, ResolvesRfc3986Examples) {
    checkResolutions(
        u"http://a/b/c/d;p?q",
        {
            {u"g:h", u"g:h"},
            {u"g", u"http://a/b/c/g"},
            {u"./g", u"http://a/b/c/g"},
            {u"g/", u"http://a/b/c/g/"},
            {u"/g", u"http://a/g"},
            {u"//g", u"http://g"},
            {u"?y", u"http://a/b/c/d;p?y"},
            {u"g?y", u"http://a/b/c/g?y"},
            {u"#s", u"http://a/b/c/d;p?q#s"},
            {u"g#s", u"http://a/b/c/g#s"},
            {u"g?y#s", u"http://a/b/c/g?y#s"},
            {u";x", u"http://a/b/c/;x"},
            {u"g;x", u"http://a/b/c/g;x"},
            {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
            {u"", u"http://a/b/c/d;p?q"},
            {u".", u"http://a/b/c/"},
            {u"./", u"http://a/b/c/"},
            {u"..", u"http://a/b/c/"},  // differs: a leading ".." without "/" is dropped (RFC: http://a/b/)
            {u"../", u"http://a/b/"},
            {u"../g", u"http://a/b/g"},
            {u"../..", u"http://a/"},
            {u"../../", u"http://a/"},
            {u"../../g", u"http://a/g"},
            // The abnormal examples.
            {u"../../../g", u"http://a/g"},
            {u"../../../../g", u"http://a/g"},
            {u"/./g", u"http://a/g"},
            {u"/../g", u"http://a/g"},
            {u"g.", u"http://a/b/c/g."},
            {u".g", u"http://a/b/c/.g"},
            {u"g..", u"http://a/b/c/g.."},
            {u"..g", u"http://a/b/c/..g"},
            {u"./../g", u"http://a/b/g"},
            {u"./g/.", u"http://a/b/c/g/"},
            {u"g/./h", u"http://a/b/c/g/h"},
            {u"g/../h", u"http://a/b/c/h"},
            {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
            {u"g;x=1/../y", u"http://a/b/c/y"},
            {u"g?y/./x", u"http://a/b/c/g?y/./x"},
            {u"g?y/../x", u"http://a/b/c/g?y/../x"},
            {u"g#s/./x", u"http://a/b/c/g#s/./x"},
            {u"g#s/../x", u"http://a/b/c/g#s/../x"},
            {u"http:g", u"http:g"},
        });
}

TEST(Url, ResolvesPageLinks) {
    checkResolutions(u"http://host/dir/page.wml", {
                                                      {u"file.wml", u"http://host/dir/file.wml"},
                                                      {u"../up.wml", u"http://host/up.wml"},
                                                      {u"/root.wml", u"http://host/root.wml"},
                                                      {u"?x=1", u"http://host/dir/page.wml?x=1"},
                                                      {u"#card2", u"http://host/dir/page.wml#card2"},
                                                      {u"//cdn/x.png", u"http://cdn/x.png"},
                                                      {u"ext:page:home", u"ext:page:home"},
                                                      {u"  ext:go:x  ", u"ext:go:x"},
                                                      {u"wtai://wp/mc;123", u"wtai://wp/mc;123"},
                                                      {u"HTTP://OTHER/x", u"HTTP://OTHER/x"},
                                                      {u"https://secure/x", u"https://secure/x"},
                                                      {u"a/b/../c", u"http://host/dir/a/c"},
                                                      {u"ab/../c", u"http://host/dir/c"},
                                                      {u"go?u=http://x/y", u"http://host/dir/go?u=http://x/y"},
                                                      {u"\\img.gif", u"http://host\\img.gif"},
                                                  });
    checkResolutions(u"http://host/page?x=/y", {{u"file", u"http://host/file"}});
    // A base without a path acts as if it were "/", so a slash is put between host and link, and
    // ".." cannot climb into the host name.
    checkResolutions(u"http://host",
                     {{u"?q", u"http://host/?q"}, {u"a", u"http://host/a"}, {u"../../a", u"http://host/a"}});
    // Short host names keep their root.
    checkResolutions(u"http://ab/dir/x", {{u"../y", u"http://ab/y"}, {u"/z", u"http://ab/z"}});
    // A port that is not the scheme's own has to be carried into the result, also when ".." runs
    // past the root.
    checkResolutions(u"http://h:8080/a/b", {{u"/c", u"http://h:8080/c"}, {u"../../../c", u"http://h:8080/c"}});
}

TEST(Url, FileUrlsAndAddresses) {
    CString rest;
    EXPECT_TRUE(Url::stripFileScheme(u"file://e.html", rest));
    EXPECT_EQ(rest, u"e.html");
    // Filled beforehand so the check below proves that a refusal empties the output instead of
    // leaving the old text there.
    rest = u"old";
    EXPECT_FALSE(Url::stripFileScheme(u"http://x", rest));
    EXPECT_TRUE(rest.IsEmpty());

    // The address comes from the host alone, so the port does not show up in it.
    Url u = Url::fromString(u"http://127.0.0.1:8080/");
    ASSERT_NE(u.resolveAddress(), nullptr);
    EXPECT_STREQ(u.resolveAddress(), "127.0.0.1");
    // The name has to give the IPv4 loopback address in dotted form; "::1" would fail here.
    Url local = Url::fromString(u"http://localhost/");
    ASSERT_NE(local.resolveAddress(), nullptr);
    EXPECT_STREQ(local.resolveAddress(), "127.0.0.1");
    // This URL counts as valid although it has no host, so valid() does not promise an address:
    // callers must check the result for null.
    Url none = Url::fromString(u"http:///x");
    EXPECT_EQ(none.resolveAddress(), nullptr);
}

}  // namespace
