// WML variable syntax and sessions. The expected texts follow WML's
// reference grammar ($name, $(name), $(name:conv), $$), written by hand.
#include "document/wap_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/zv_page.h"

namespace {

NameValueList vars(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    NameValueList l;
    for (auto& p : pairs) l.add(p.first, p.second);
    return l;
}

TEST(WmlVars, FindReferenceFollowsTheGrammar) {
    struct Case {
        const char16_t* text;
        bool found;
        const char16_t* name;
    } cases[] = {
        {u"a $b c", true, u"b"},
        {u"Hello $user!", true, u"user"},  // a name stops at the first non-name character
        {u"a $(b c)d", false, u""},        // not a name: stays text
        {u"a$", false, u""},
        {u"a $(b", false, u""},
        {u"Price $100", false, u""},       // a digit cannot start a name
        {u"$$x then $(y:e)", true, u"y"},  // "$$" is a literal dollar
        {u"$(z:noesc)", true, u"z"},
        {u"$(z:bogus)", false, u""},
        {u"$#var", false, u""},
        {u"$_a1", true, u"_a1"},
    };
    for (auto& c : cases) {
        CString name;
        EXPECT_EQ(WmlVars::findReference(c.text, name), c.found) << CString(c.text);
        if (c.found) {
            EXPECT_EQ(name, CString(c.name)) << CString(c.text);
        }
    }
}

TEST(WmlVars, ReplaceRemoveAndSubstitute) {
    EXPECT_EQ(WmlVars::replaceReference(u"$x and $(x)", u"x", u"1"), CString(u"1 and 1"));
    // "$xy" names the variable xy, not x followed by 'y': WML's grammar
    // decides, so replacing x leaves it alone.
    EXPECT_EQ(WmlVars::replaceReference(u"$xy $x", u"x", u"1"), CString(u"$xy 1"));
    EXPECT_EQ(WmlVars::replaceReference(u"$$x $(x:e)", u"x", u"a b&c"), CString(u"$$x a%20b%26c"));

    EXPECT_EQ(WmlVars::removeReferences(u"cost $$5 for $(n) $m units"), CString(u"cost $5 for   units"));
    EXPECT_EQ(WmlVars::removeReferences(u"Price $100 each, $ alone, $(a b)"),
              CString(u"Price $100 each, $ alone, $(a b)"));

    NameValueList v = vars({{u"id", u"7"}, {u"q", u"a b"}, {u"pct", u"%41%42"}});
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"next.wml?id=$(id)&q=$(q:escape)", u"next.wml?id=7&q=a%20b"},
        {u"$(pct:unesc) $(pct:n) $(q:u)", u"AB %41%42 a b"},
        {u"Hello $id! $missing. $$id", u"Hello 7! . $id"},
        {u"Price $100", u"Price $100"},
    };
    for (auto& c : cases) EXPECT_EQ(WmlVars::substitute(c.in, &v), CString(c.out)) << CString(c.in);
    EXPECT_EQ(WmlVars::substitute(u"a $x b", nullptr), CString(u"a  b"));
}

TEST(WmlVars, InsertedValuesAreNotScannedAgainAndResultIsBounded) {
    // setvar x="a$(x)": one pass inserts the value once.
    NameValueList self = vars({{u"x", u"a$(x)"}, {u"y", u"$(x)$(x)"}});
    EXPECT_EQ(WmlVars::substitute(u"[$(x)]", &self), CString(u"[a$(x)]"));
    EXPECT_EQ(WmlVars::substitute(u"$y", &self), CString(u"$(x)$(x)"));

    CString big(u'z', 40000);
    NameValueList huge;
    huge.add(u"b", big);
    CString text;
    for (int i = 0; i < 100; ++i) text += u"$b ";
    CString out = WmlVars::substitute(text.view(), &huge);
    EXPECT_EQ(out.GetLength(), WmlVars::kMaxResultLength);
}

TEST(WapSession, ChainsFollowAndCyclesStop) {
    MWapSession s(u"host");
    s.set(u"a", u"$(b)");
    s.set(u"b", u"$c");
    s.set(u"c", u"end");
    s.set(u"p", u"$(q)");
    s.set(u"q", u"$(p)");
    s.set(u"m", u"$(nobody)");
    s.set(u"t", u"$b and more");  // not a whole reference: kept as written
    EXPECT_EQ(*s.find(u"a"), CString(u"end"));
    EXPECT_EQ(*s.find(u"q"), CString(u"$(q)"));  // stops where the chain repeats
    EXPECT_EQ(*s.find(u"m"), CString());
    EXPECT_EQ(*s.find(u"t"), CString(u"$b and more"));
    EXPECT_EQ(s.find(u"none"), nullptr);
    EXPECT_EQ(WmlVars::substitute(u"$(a)-$(p)", &s), CString(u"end-$(p)"));
}

TEST(WapSession, PagesOfOneOriginShareVariablesOthersSeeNone) {
    MWapSessionMap map;
    EXPECT_EQ(MWapSession::getSession(map, u"http://wap.example.com/a.wml", false), nullptr);
    MWapSession::setVariables(map, u"http://wap.example.com/a.wml", vars({{u"user", u"ann"}}));
    MWapSession::setVariables(map, u"HTTP://WAP.example.com:80/b/c.wml?x=1", vars({{u"n", u"2"}, {u"user", u"bob"}}));
    MWapSession::setVariables(map, u"http://other.example.com/", NameValueList());
    EXPECT_EQ(map.sessionCount(), 1);

    NameValueList copy;
    ASSERT_TRUE(map.copyVariables(u"http://wap.example.com/z.wml", copy));
    EXPECT_TRUE(copy.equals(vars({{u"user", u"bob"}, {u"n", u"2"}})));
    // Another host, scheme or port is another origin: it sees none of them.
    for (const char16_t* other : {u"http://other.example.com/", u"https://wap.example.com/a.wml",
                                  u"http://wap.example.com:8080/a.wml", u"https://wap.example.com:80/"}) {
        EXPECT_FALSE(map.copyVariables(other, copy)) << CString(other).toUtf8();
        EXPECT_EQ(copy.count(), 0);
    }
    MWapSession* s = MWapSession::getSession(map, u"http://wap.example.com/", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sessionName, CString(u"http://wap.example.com:80"));
    // The scheme's own port is the same origin written either way.
    MWapSession::setVariables(map, u"https://wap.example.com/pin.wml", vars({{u"pin", u"4711"}}));
    ASSERT_TRUE(map.copyVariables(u"https://wap.example.com:443/other.wml", copy));
    EXPECT_TRUE(copy.equals(vars({{u"pin", u"4711"}})));
    ASSERT_TRUE(map.copyVariables(u"http://wap.example.com/", copy));
    EXPECT_EQ(copy.get(u"pin"), nullptr);
}

// The deck action writes on the UI thread while a loader copies on the load
// thread: each copy must see one whole write (both values equal).
TEST(WapSession, CopiesNeverSeeHalfAWrite) {
    MWapSessionMap map;
    const CString url(u"http://h.example/");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            NameValueList l;
            CString v = CString::formatted(u"%d", i);
            l.add(u"a", v);
            l.add(u"extra" + CString::formatted(u"%d", i % 50), v);  // grows the session too
            l.add(u"b", v);
            MWapSession::setVariables(map, url, l);
        }
    });
    int seen = 0;
    for (int k = 0; k < 20000; ++k) {
        NameValueList copy;
        if (!map.copyVariables(url, copy)) continue;
        ASSERT_EQ(*copy.get(u"a"), *copy.get(u"b"));
        ++seen;
    }
    stop = true;
    writer.join();
    EXPECT_GT(seen, 0);
}

}  // namespace

namespace {

// A page may set as many variables on as many hosts as it likes; what the
// program keeps for its whole run stays bounded.
TEST(WapSession, SessionsStayBounded) {
    MWapSessionMap map;
    NameValueList many;
    for (int i = 0; i < MWapSession::kMaxVariables + 50; ++i)
        many.add(CString::formatted(u"v%d", i), CString(u'x', i == 0 ? MWapSession::kMaxValueLength + 10 : 1));
    MWapSession::setVariables(map, u"http://a.example/", many);
    NameValueList copy;
    ASSERT_TRUE(map.copyVariables(u"http://a.example/", copy));
    EXPECT_EQ(copy.count(), MWapSession::kMaxVariables);
    EXPECT_EQ(copy.valueAt(0).GetLength(), MWapSession::kMaxValueLength);
    NameValueList again;
    again.add(u"v1", u"changed");  // existing names still change
    MWapSession::setVariables(map, u"http://a.example/", again);
    map.copyVariables(u"http://a.example/", copy);
    EXPECT_EQ(*copy.get(u"v1"), CString(u"changed"));

    NameValueList one;
    one.add(u"k", u"v");
    for (int h = 0; h < MWapSessionMap::kMaxSessions + 10; ++h)
        MWapSession::setVariables(map, CString::formatted(u"http://h%d.example/", h), one);
    EXPECT_EQ(map.sessionCount(), MWapSessionMap::kMaxSessions);
    EXPECT_EQ(MWapSession::getSession(map, u"http://late.example/", true), nullptr);
}

}  // namespace

namespace {

struct KindControl : MControl {
    int kind;
    KindControl(MHtmlControl* field, int k) : MControl(field), kind(k) {}
    int controlKind() const override { return kind; }
};

TEST(WapSession, StoreInputsTakesTextInputsAndSelectsOnly) {
    MZVPage* page = new MZVPage(RECT{0, 0, 100, 100});
    page->registerResource(new KindControl(new MHtmlControl(u"user", u"ann", 1, 0, 0), CONTROL_TEXT_INPUT));
    page->registerResource(new KindControl(new MHtmlControl(u"lang", u"zh", 2, 0, 0), CONTROL_SELECT));
    page->registerResource(new KindControl(new MHtmlControl(u"agree", u"yes", 3, 2, 1), CONTROL_CHECK));
    page->registerResource(new KindControl(new MHtmlControl(u"go", u"Go", 4, 5, 0), CONTROL_BUTTON));
    MWapSessionMap map;
    MWapSession::storeInputs(map, u"http://wap.example.com/deck.wml", page);
    page->release();
    NameValueList copy;
    ASSERT_TRUE(map.copyVariables(u"http://wap.example.com/", copy));
    EXPECT_TRUE(copy.equals(vars({{u"user", u"ann"}, {u"lang", u"zh"}})));
    MWapSession::storeInputs(map, u"http://other.example.com/", nullptr);
    EXPECT_EQ(map.sessionCount(), 1);
}

}  // namespace
