// Page requests: the address queries and when a stacked page answers a new request.
#include <gtest/gtest.h>

#include <type_traits>

#include "net/load_bean.h"
#include "net/page_request.h"

namespace {

// Jobs are reference-counted thread objects behind an abstract interface.
static_assert(std::is_abstract_v<ILoadBean> && std::is_base_of_v<tovalib::MRefThread, ILoadBean>);

// Only the address is set; the other fields keep their fresh values, so a test varies one thing at
// a time.
MPageRequest make(const char16_t* url) {
    MPageRequest r;
    r.url = url;
    return r;
}

TEST(PageRequest, FreshAndCopied) {
    MPageRequest r;
    EXPECT_EQ(r.fetchMode, 0);
    // One sum covers five flags: as long as none can be negative, zero means that each is clear.
    EXPECT_EQ(r.noHistory + r.background + r.hidden + r.flag4 + r.flag9, 0);
    r.url = u"http://a/";
    r.addField(u"q", u"1");
    // Copied before both changes below: if the copy shared its field list with the original, it
    // would show "2" instead of "1".
    MPageRequest copy = r;
    r.postFields.at(0).value = u"2";
    r.url = u"http://b/";
    EXPECT_EQ(copy.url, u"http://a/");
    EXPECT_EQ(copy.postFields.valueAt(0), u"1");
}

TEST(PageRequest, AddressQueries) {
    MPageRequest f = make(u"file://\\My Documents\\a.html");
    EXPECT_TRUE(f.isLocalFile());
    EXPECT_EQ(f.localPath(), u"\\My Documents\\a.html");
    // The address is unchanged: a single post field is enough to stop the request counting as a
    // local file.
    f.addField(u"a", u"b");
    EXPECT_FALSE(f.isLocalFile());

    // The last '#' splits the address, so "#one" stays with the part before it.
    MPageRequest r = make(u"http://h/p#one#two");
    EXPECT_EQ(r.fragment(), u"two");
    EXPECT_EQ(r.urlWithoutFragment(), u"http://h/p#one");
    // A '#' at index 0 has no address before it, so it starts no fragment and the text stays
    // whole.
    r.url = u"#only";
    EXPECT_EQ(r.fragment(), u"");
    EXPECT_EQ(r.urlWithoutFragment(), u"#only");

    r.url = u"http://h/";
    EXPECT_EQ(r.effectiveUrl(), u"http://h/");
    r.finalUrl = u"http://final/";
    EXPECT_EQ(r.effectiveUrl(), u"http://final/");

    // The last two rows set one flag each on an ordinary address, so either flag alone must make
    // the request transient.
    struct Transient {
        const char16_t* url;
        uint8_t noHistory, background;
        bool expected;
    } ts[] = {{u"http://h/", 0, 0, false},
              {u"ext:page:setup", 0, 0, true},
              {u"", 0, 0, true},
              {u"http://h/", 1, 0, true},
              {u"http://h/", 0, 1, true}};
    for (const auto& t : ts) {
        MPageRequest q = make(t.url);
        q.noHistory = t.noHistory;
        q.background = t.background;
        EXPECT_EQ(q.isTransient(), t.expected) << CString(t.url);
    }
}

TEST(PageRequest, WapSiteAddresses) {
    // The false rows set the limits: "am." is not a host starting with "m.", a ".wml" in the query
    // is no page extension, and "//m." inside the path is not the host.
    struct Case {
        const char16_t* url;
        bool expected;
    } cases[] = {
        {u"http://x.com/index.WML", true},    {u"https://x.com/a.xhtml", true},
        {u"http://M.x.com/", true},           {u"wap.x.com", true},
        {u"http://x.3g.cn/", true},           {u"http://x.com/", false},
        {u"http://am.x.com/", false},         {u"HTTP://WAP.X.COM/", true},
        {u"http://x.com/deck.wml?a=1", true}, {u"http://x.com/?page=a.wml", false},
        {u"http://x.com/m.html", false},      {u"http://x.com/go/http://m.y/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(make(c.url).isWapSiteUrl(), c.expected) << CString(c.url);
}

TEST(PageRequest, SameTarget) {
    MPageRequest a = make(u"http://h/p");
    MPageRequest b = make(u"http://h/p/");
    EXPECT_TRUE(a.sameTarget(b));
    EXPECT_TRUE(b.sameTarget(a));
    EXPECT_FALSE(a.sameTarget(make(u"http://h/q")));

    // Such an address does not match even itself, so equal text alone is not enough.
    MPageRequest js = make(u"javascript:void(0)");
    EXPECT_FALSE(js.sameTarget(js));

    struct Diff {
        void (*change)(MPageRequest&);
    } diffs[] = {
        {[](MPageRequest& r) { r.method = u"post"; }},
        {[](MPageRequest& r) { r.contentType = u"multipart/form-data"; }},
        {[](MPageRequest& r) { r.auxText = u"x"; }},
        {[](MPageRequest& r) { r.fetchMode = 2; }},
        {[](MPageRequest& r) { r.addField(u"a", u"1"); }},
    };
    for (const auto& d : diffs) {
        // Each change starts from a fresh copy of a, so every difference must break the match on
        // its own.
        MPageRequest c = a;
        d.change(c);
        EXPECT_FALSE(a.sameTarget(c));
    }

    // Post fields: same pairs in the same order only.
    MPageRequest p1 = a, p2 = a;
    // Both lists hold the same two pairs, so comparing counts or unordered contents would wrongly
    // match them.
    p1.addField(u"a", u"1");
    p1.addField(u"b", u"2");
    p2.addField(u"b", u"2");
    p2.addField(u"a", u"1");
    EXPECT_FALSE(p1.sameTarget(p2));
    MPageRequest p3 = p1;
    EXPECT_TRUE(p1.sameTarget(p3));
}

}  // namespace
