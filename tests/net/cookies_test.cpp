// The cookie store: RFC 6265 matching and storage rules, expiry, caps,
// persistence in the profile file, and the program's cookie operations.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "net/cookies.h"
#include "support/string_tokenizer.h"

namespace {

std::atomic<int64_t> gNow{1740744000};  // 2025-02-28 12:00:00 UTC
int64_t fakeNow() { return gNow.load(); }

class CookieStore : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1740744000;
        store.setClockForTest(fakeNow);
        store.open("");
    }
    MCookieStore store;
};

TEST_F(CookieStore, MatchingRules) {
    struct Case {
        const char16_t* setUrl;
        const char16_t* setCookie;
        const char16_t* askUrl;
        const char16_t* expected;
    } cases[] = {
        // Default path: the folder of the setting URL.
        {u"http://a.example.com/dir/page", u"x=1", u"http://a.example.com/dir/sub", u"x=1"},
        {u"http://a.example.com/dir/page", u"x=1", u"http://a.example.com/other", u""},
        {u"http://a.example.com/dir/page", u"x=1", u"http://a.example.com/dirt", u""},
        // Host-only without Domain; Domain widens to the subdomains.
        {u"http://a.example.com/", u"x=1", u"http://b.a.example.com/", u""},
        {u"http://a.example.com/", u"x=1; Domain=example.com", u"http://b.example.com/", u"x=1"},
        {u"http://a.example.com/", u"x=1; Domain=.EXAMPLE.com", u"http://example.com/", u"x=1"},
        // The host's own name as Domain is a domain cookie all the same.
        {u"http://example.com/", u"x=1; Domain=example.com", u"http://www.example.com/", u"x=1"},
        {u"http://Example.COM/", u"x=1; Domain=.example.com", u"http://a.b.example.com/p", u"x=1"},
        {u"http://example.com/", u"x=1; Domain=example.com", u"http://example.com/", u"x=1"},
        {u"http://example.com/", u"x=1; Domain=example.com", u"http://badexample.com/", u""},
        {u"http://127.0.0.1/", u"x=1; Domain=127.0.0.1", u"http://127.0.0.1/", u"x=1"},
        // Foreign and top-level domains are refused.
        {u"http://a.example.com/", u"x=1; Domain=other.com", u"http://other.com/", u""},
        {u"http://a.example.com/", u"x=1; Domain=other.com", u"http://a.example.com/", u""},
        {u"http://a.example.com/", u"x=1; Domain=com", u"http://b.com/", u""},
        {u"http://a.example.com/", u"x=1; Domain=le.com", u"http://a.example.com/", u""},
        // Public suffixes (the list's answers): refused unless the host itself.
        {u"http://a.evil.co.uk/", u"x=1; Domain=co.uk", u"http://bank.co.uk/", u""},
        {u"http://co.uk/", u"x=1; Domain=co.uk", u"http://co.uk/", u"x=1"},
        {u"http://co.uk/", u"x=1; Domain=co.uk", u"http://a.co.uk/", u""},
        // Addresses match only themselves (any port).
        {u"http://127.0.0.1:8080/", u"x=1", u"http://127.0.0.1:9090/y", u"x=1"},
        {u"http://127.0.0.1/", u"x=1; Domain=0.0.1", u"http://127.0.0.1/", u""},
        // Path attribute, and one that does not start with "/" falls back to the default.
        {u"http://h.org/a/b", u"x=1; Path=/p", u"http://h.org/p/q", u"x=1"},
        {u"http://h.org/a/b", u"x=1; Path=/p", u"http://h.org/px", u""},
        {u"http://h.org/a/b", u"x=1; Path=p", u"http://h.org/a/z", u"x=1"},
        // Secure only over https; HttpOnly is just an attribute to us.
        {u"https://h.org/", u"s=1; Secure; Path=/", u"http://h.org/", u""},
        {u"https://h.org/", u"s=1; Secure; Path=/", u"https://h.org/", u"s=1"},
        {u"http://h.org/", u"h=1; HttpOnly; Path=/", u"http://h.org/x", u"h=1"},
        {u"http://h.org/", u"h=a HttpOnly b; Path=/", u"http://h.org/x", u"h=a HttpOnly b"},
        // Not cookies at all.
        {u"http://h.org/", u"novalue", u"http://h.org/", u""},
        {u"http://h.org/", u"=v", u"http://h.org/", u""},
        {u"http://h.org/", u"x=\x01", u"http://h.org/", u""},
        {u"not a url", u"x=1", u"http://h.org/", u""},
        // Expired on arrival.
        {u"http://h.org/", u"x=1; Max-Age=0", u"http://h.org/", u""},
        {u"http://h.org/", u"x=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", u"http://h.org/", u""},
        // Max-Age wins over Expires.
        {u"http://h.org/", u"x=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60", u"http://h.org/", u"x=1"},
    };
    for (const auto& c : cases) {
        store.clear();
        store.setCookie(c.setUrl, c.setCookie);
        EXPECT_EQ(store.cookieText(c.askUrl), c.expected)
            << CString(c.setUrl) << " | " << CString(c.setCookie) << " | " << CString(c.askUrl);
    }
}

TEST_F(CookieStore, ReplaceDeleteOrderAndExpiry) {
    store.setCookie(u"http://h.org/", u"a=1; Path=/");
    store.setCookie(u"http://h.org/", u"b=2; Path=/deep");
    store.setCookie(u"http://h.org/", u"c=3; Path=/");
    EXPECT_EQ(store.cookieText(u"http://h.org/deep/x"), u"b=2; a=1; c=3");  // longer path first
    store.setCookie(u"http://h.org/", u"a=9; Path=/");                      // replaces, keeps its place
    EXPECT_EQ(store.cookieText(u"http://h.org/"), u"a=9; c=3");
    store.setCookie(u"http://h.org/", u"c=; Max-Age=-1; Path=/");
    EXPECT_EQ(store.cookieText(u"http://h.org/"), u"a=9");

    store.setCookie(u"http://h.org/", u"t=1; Max-Age=10; Path=/");
    gNow += 10;
    EXPECT_EQ(store.cookieText(u"http://h.org/"), u"a=9");
}

TEST_F(CookieStore, PlainAnswersLeaveSecureCookiesAlone) {
    // Only https sets a Secure cookie.
    EXPECT_FALSE(store.setCookie(u"http://h.org/", u"sid=evil; Secure; Path=/"));
    EXPECT_EQ(store.cookieText(u"https://h.org/"), u"");

    store.setCookie(u"https://h.org/", u"sid=good; Secure; Path=/");
    store.setCookie(u"https://h.org/", u"pref=1; Path=/");
    struct Case {
        const char16_t* setUrl;
        const char16_t* setCookie;
    } refused[] = {
        {u"http://h.org/", u"sid=evil; Path=/"},                  // replace
        {u"http://h.org/", u"sid=evil; Path=/deeper"},            // shadow on a longer path
        {u"http://a.h.org/", u"sid=evil; Domain=h.org; Path=/"},  // shadow from a subdomain
        {u"http://h.org/", u"sid=evil; Path=/; Max-Age=0"},       // delete
        {u"http://h.org/", u"sid=evil; Secure; Path=/"},          // replace claiming Secure
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(store.setCookie(c.setUrl, c.setCookie)) << CString(c.setCookie);
        EXPECT_EQ(store.cookieText(u"https://h.org/deeper/x"), u"sid=good; pref=1") << CString(c.setCookie);
    }
    // Other names from http, and the secure one from https, still change.
    EXPECT_TRUE(store.setCookie(u"http://h.org/", u"pref=2; Path=/"));
    EXPECT_TRUE(store.setCookie(u"https://h.org/", u"sid=next; Secure; Path=/"));
    EXPECT_EQ(store.cookieText(u"https://h.org/"), u"sid=next; pref=2");
    // Nor through a wider or a narrower domain: a secure cookie of
    // www.s.org is not shadowed by one for all of s.org, nor a secure one
    // for all of s.org by one of www.s.org alone.
    ASSERT_TRUE(store.setCookie(u"https://www.s.org/", u"sid=good; Secure; Path=/"));
    ASSERT_TRUE(store.setCookie(u"https://s.org/", u"tok=good; Secure; Domain=s.org; Path=/"));
    const Case shadows[] = {
        {u"http://www.s.org/", u"sid=evil; Domain=s.org; Path=/"},
        {u"http://a.www.s.org/", u"sid=evil; Domain=s.org; Path=/"},
        {u"http://www.s.org/", u"tok=evil; Path=/"},
        {u"http://www.s.org/", u"tok=evil; Domain=www.s.org; Path=/"},
    };
    for (const Case& c : shadows) {
        EXPECT_FALSE(store.setCookie(c.setUrl, c.setCookie)) << CString(c.setUrl) << " " << CString(c.setCookie);
        EXPECT_EQ(store.cookieText(u"https://www.s.org/"), u"sid=good; tok=good") << CString(c.setCookie);
    }
    // Cookies of other names still come from the plain site (the control).
    EXPECT_TRUE(store.setCookie(u"http://www.s.org/", u"lang=en; Domain=s.org; Path=/"));
    EXPECT_EQ(store.cookieText(u"https://www.s.org/"), u"sid=good; tok=good; lang=en");
    // A plain cookie of that name on a path the secure one does not cover is its own.
    store.setCookie(u"https://h.org/", u"k=s; Secure; Path=/only");
    EXPECT_TRUE(store.setCookie(u"http://h.org/", u"k=p; Path=/"));
    EXPECT_EQ(store.cookieText(u"http://h.org/"), u"pref=2; k=p");
}

TEST_F(CookieStore, Caps) {
    for (int i = 0; i < 60; ++i) store.setCookie(u"http://h.org/", CString::formatted(u"n%d=v; Path=/", i));
    EXPECT_EQ(store.count(), size_t(MCookieStore::kMaxPerDomain));
    CString text = store.cookieText(u"http://h.org/");
    EXPECT_LT(text.Find(u"n9=v"), 0);  // the oldest went first
    EXPECT_TRUE(text.StartsWith(u"n10=v"));
    EXPECT_TRUE(text.EndsWith(u"n59=v"));

    // Name and value count in UTF-8 bytes, as they go out, at most 4096.
    const CString wide(u'\u4e2d', 1365);  // 4095 bytes
    struct Case {
        CString name, value;
        bool kept;
    } cases[] = {
        {u"b", CString(u'x', 4095), true},   // 4096 bytes
        {u"b", CString(u'x', 4096), false},  // 4097
        {u"b", wide, true},                  // 1 + 4095
        {u"bb", wide, false},                // 2 + 4095
        {u"b", wide + u"\u4e2d", false},     // 1,367 characters, 4,099 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toUtf8() + " of " + std::to_string(c.value.toUtf8().size()) + " bytes");
        MCookieStore s;
        EXPECT_EQ(s.setCookie(u"http://big.org/", c.name + u"=" + c.value), c.kept);
        EXPECT_EQ(s.cookieText(u"http://big.org/").IsEmpty(), !c.kept);
    }
}

TEST_F(CookieStore, PersistsCookiesWithAnExpiryOnly) {
    vtest::TempDir tmp;
    std::string file = tmp.file("cookies.txt");
    {
        MCookieStore s;
        s.setClockForTest(fakeNow);
        ASSERT_TRUE(s.open(file));  // a missing file is fine
        s.setCookie(u"http://h.org/", u"session=1; Path=/");
        s.setCookie(u"http://h.org/", u"kept=\u4e2d; Max-Age=3600; Path=/");
        s.setCookie(u"https://h.org/", u"short=1; Max-Age=5; Secure; Path=/");
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // readable by the user alone
    gNow += 100;
    MCookieStore s;
    s.setClockForTest(fakeNow);
    ASSERT_TRUE(s.open(file));
    EXPECT_EQ(s.cookieText(u"https://h.org/"), u"kept=\u4e2d");

    // A damaged file gives what can be read, never a crash.
    // A line without end past the read limit is cut there, not read whole.
    vtest::writeFile(file, "garbage\n\t\t\t\n" + vtest::readFile(file) + "h.org\t1\t/\t0\t0\tnotanumber\t1\tx\ty\n" +
                               std::string(9 << 20, 'x'));
    MCookieStore again;
    again.setClockForTest(fakeNow);
    ASSERT_TRUE(again.open(file));
    EXPECT_EQ(again.cookieText(u"http://h.org/"), u"kept=\u4e2d");

    // A file written before the suffix list was consulted: a cookie shared
    // under a public suffix is dropped; one of a suffix host for itself stays.
    vtest::writeFile(file,
                     "co.uk\t0\t/\t0\t0\t9999999999\t1\twide\t1\n"
                     "co.uk\t1\t/\t0\t0\t9999999999\t2\town\t1\n");
    MCookieStore old;
    old.setClockForTest(fakeNow);
    ASSERT_TRUE(old.open(file));
    EXPECT_EQ(old.cookieText(u"http://bank.co.uk/"), u"");
    EXPECT_EQ(old.cookieText(u"http://co.uk/"), u"own=1");
}

TEST_F(CookieStore, SharedBetweenThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                store.setCookie(u"http://h.org/", CString::formatted(u"t%d=%d; Path=/", t, i));
                store.cookieText(u"http://h.org/x");
            }
        });
    for (auto& th : threads) th.join();
    CString text = store.cookieText(u"http://h.org/");
    EXPECT_EQ(text.GetLength(), 30) << text;  // four "tN=199" and three "; "
    for (const char16_t* c : {u"t0=199", u"t1=199", u"t2=199", u"t3=199"}) EXPECT_GE(text.Find(c), 0) << text;
}

TEST(CookieDates, ParseAndFormat) {
    struct Case {
        const char16_t* text;
        int64_t expected;  // -1: not a date
    } cases[] = {
        {u"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {u"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
        {u"Sun Nov  6 08:49:37 1994", 784111777},
        {u"Sun, 06 Nov 94 08:49:37 GMT", 784111777},
        {u"30 Feb 2021 00:00:00", -1},
        {u"Wed, 09 Jun 2021", -1},
        {u"09 Jun 1500 10:18:14", -1},
        {u"garbage", -1},
        {u"", -1},
    };
    for (const auto& c : cases) {
        int64_t t = 0;
        bool ok = parseCookieDate(c.text, t);
        EXPECT_EQ(ok, c.expected >= 0) << CString(c.text);
        if (ok) {
            EXPECT_EQ(t, c.expected) << CString(c.text);
        }
    }
    EXPECT_EQ(formatHttpDate(1623233894), u"Wed, 09 Jun 2021 10:18:14 GMT");
}

TEST(Cookies, ExpiryOneDayAheadAndRecords) {
    MCookieStore& g = MCookieStore::global();
    g.open("");
    g.setClockForTest(fakeNow);
    // 28 February of a common year: the next day is 1 March (a Saturday).
    gNow = 1740744000;
    Cookies::setWithExpiry(u"http://svc.example.com/a/b", u" sid=42 ; ;lang=zh");
    auto list = g.cookiesFor(u"http://svc.example.com/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].expires, 1740744000 + 86400);
    EXPECT_EQ(list[0].path, u"/");
    EXPECT_EQ(formatHttpDate(list[0].expires), u"Sat, 01 Mar 2025 12:00:00 GMT");

    std::vector<FieldRecord> records;
    Cookies::collect(u"http://svc.example.com/x", records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].field[0], u"sid");
    EXPECT_EQ(records[0].field[1], u"42");
    EXPECT_EQ(records[0].field[2], u"svc.example.com");
    EXPECT_EQ(records[0].field[3], u"/");
    EXPECT_EQ(records[1].field[0], u"lang");

    Cookies::storeSetCookie(u"http://svc.example.com/", u"h=1; HttpOnly; Path=/");
    EXPECT_EQ(Cookies::getForUrl(u"http://svc.example.com/"), u"sid=42; lang=zh; h=1");
    g.clear();
    g.setClockForTest(nullptr);
}

}  // namespace
