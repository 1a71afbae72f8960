// The element handler fed by the real tokenizer over small XHTML and WML
// fixtures, typesetting into a real page: what the page then holds (its
// text as extracted, its link targets, its form fields), which images were
// asked for, and that every style an element pushed is gone at its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/element_handler.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "layout/control.h"
#include "layout/region.h"
#include "layout/string_region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/log.h"
#include "support/stream.h"
#include "support/text_decoder.h"

namespace {

struct Collect : MTagOutListener {
    std::vector<std::unique_ptr<MTag>> tags;
    int onTagOut(MTag* tag) override {
        tags.emplace_back(tag);
        return 1;
    }
};

struct Events : IElementEvents {
    std::vector<std::pair<CString, CString>> tasks;
    std::vector<int> timers;
    void setEventTask(const CString& e, const CString& t) override { tasks.emplace_back(e, t); }
    void setTimerValue(int tenths) override { timers.push_back(tenths); }
};

// Tokenizes the markup and runs every tag through a handler on a fresh page;
// an empty element goes in as its start and then its end, as the router
// hands it on.
struct HandlerRun {
    explicit HandlerRun(const std::string& markup, bool styles = true) : page(new MZVPage(RECT{0, 0, 240, 320})) {
        static MFont font(10, 0, MFont::FixedMetrics{6, 10});
        page->setPageFont(&font);
        ts.begin(page, &font, 240, 2);
        handler = std::make_unique<MElementHandler>(&ts, u"http://h/dir/page.html");
        handler->setEvents(&events);
        handler->setStylesOn(styles);
        handler->setImageRequester([this](const CString& u) { images.push_back(u); });
        MByteArrayStream in(markup.data(), int(markup.size()), false);
        auto reader = MStreamDecoderRader::createReader(&in, u"utf-8");
        Collect c;
        MTagPasterEx(reader.get(), &c).run();
        for (auto& t : c.tags) handler->onElement(t.get());
        openAtEnd = handler->openStyles();
        handler->finish();
        ts.finishPage();
        page->getText(text, page_text::kWholePage);
    }
    ~HandlerRun() { page->release(); }
    std::vector<CString> links() const {
        std::vector<CString> out;
        for (int i = 0; i < page->resourceCount(); ++i)
            if (auto* l = dynamic_cast<MLinkControl*>(page->resourceAt(i))) out.push_back(l->getTarget());
        return out;
    }
    CString field(const char16_t* name) const {
        CString v;
        page->getFieldValue(name, v);
        return v;
    }

    MZVPage* page;
    MTypeSet ts;
    Events events;
    std::vector<CString> images;
    std::unique_ptr<MElementHandler> handler;
    CString text;
    size_t openAtEnd = 0;
};

const char kPage[] = R"(<html><head><title>The title</title>
<style>p.note { color: #ff0000; font-size: 20px } .wide { margin: 4px; border: 1px solid #000 }</style>
<meta http-equiv="Cache-Control" content="max-age=31536000"/></head>
<body bgcolor="#ffffff"><p class="note">Hello <b>world</b> again</p>
<a href="tel:123">call</a> <a href="wtai://wp/mc;456">dial</a> <a href="next.html">next</a> <a href="ext:back">back</a>
<img src="a.png" width="99999" height="-5"/><a href="big.html"><img src="a.png"/></a>
<form action="/s" method="POST"><input type="text" name="q" value="v" maxlength="9999999999"/>
<input type="hidden" name="h" value="1"/><input type="checkbox" name="c" checked="checked"/>
<input type="image" src="go.gif" name="i"/><input type="submit" value="Go"/></form>
<b><p class="wide">misnested</b> text</p><span style="color:#0000ff"><p>crossed</span></p><span style="display:none">hidden</span>
<div style="color:#00ff00"><span style="font-weight:bold">deep</span></div>
<table width="100%"><tr><td colspan="99999">cell</td></tr></table>
<ul><li>one</li><li>two</li></ul><font size="9">sized</font><q>quoted</q>
</body></html>)";

TEST(ElementHandler, TypesetsAnXhtmlPage) {
    for (bool styles : {true, false}) {
        SCOPED_TRACE(styles ? "styles on" : "styles off");
        HandlerRun r(kPage, styles);
        EXPECT_EQ(r.handler->title(), u"The title");
        for (const char16_t* t : {u"Hello world again", u"call", u"next", u"misnested", u" text", u"deep", u"cell",
                                  u"one", u"two", u"sized", u"\"quoted\""})
            EXPECT_GE(r.text.Find(t), 0) << CString(t) << "\n" << r.text;
        // Neither the title nor the style sheet is page text.
        EXPECT_LT(r.text.Find(u"The title"), 0) << r.text;
        EXPECT_LT(r.text.Find(u"color"), 0) << r.text;

        std::vector<CString> links = r.links();
        for (const char16_t* l : {u"ext:tel/123", u"ext:tel/456", u"http://h/dir/next.html", u"ext:back",
                                  u"img:http://h/dir/a.png", u"http://h/dir/big.html"})
            EXPECT_NE(std::find(links.begin(), links.end(), CString(l)), links.end()) << CString(l);
        // The image inside a link stays part of it: one "img:" link only.
        EXPECT_EQ(std::count(links.begin(), links.end(), CString(u"img:http://h/dir/a.png")), 1);

        // One request per image URL, the image button's included.
        EXPECT_EQ(r.images, (std::vector<CString>{u"http://h/dir/a.png", u"http://h/dir/go.gif"}));
        EXPECT_EQ(r.field(u"q"), u"v");
        EXPECT_EQ(r.field(u"h"), u"1");
        EXPECT_EQ(r.field(u"c"), u"on");
        EXPECT_EQ(r.handler->maxAge(), MElementHandler::kMaxAgeSeconds);
        EXPECT_EQ(r.openAtEnd, 0u) << "every pushed style was undone";
        EXPECT_EQ(r.ts.currentColor(), -1);
        EXPECT_EQ(r.ts.currentTable(), nullptr);
    }
}

// Styled elements the markup never closes are closed at the card's end
// (under the sanitizer, nothing they opened is left behind).
TEST(ElementHandler, UnclosedStyledElementsEndWithTheCard) {
    HandlerRun r("<div style=\"border:1px solid #000;background:#eee;color:#f00\"><p style=\"margin:3px\">open");
    EXPECT_EQ(r.openAtEnd, 2u);
    EXPECT_EQ(r.handler->openStyles(), 0u);
    EXPECT_EQ(r.ts.currentColor(), -1);
    EXPECT_GE(r.text.Find(u"open"), 0);
}

// Stray end tags under a deep stack of open styled elements: each is told
// apart at once and the log says so once a page; an end that does match
// still unwinds everything opened after its element.
TEST(ElementHandler, StrayEndTagsUnderADeepStack) {
    MLog::instance()->clear();
    std::string page = "<div style=\"color:#00ff00\">";
    for (int i = 0; i < 20000; ++i) page += "<span style=\"color:#ff0000\">";
    page += "deep";
    for (int i = 0; i < 20000; ++i) page += "</p>";
    page += "</div>after";
    HandlerRun r(page);
    EXPECT_EQ(r.openAtEnd, 0u);
    EXPECT_EQ(r.ts.currentColor(), -1);
    const CString log = MLog::instance()->text();
    int lines = 0;
    for (int at = log.Find(u"CSS不配对"); at >= 0; at = log.Find(u"CSS不配对", at + 1)) ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_GE(r.text.Find(u"after"), 0);
}

// Boxes nested 40 deep, each kind on its own: the innermost text stands
// no further in than sixteen indents, every word is on the page, and once
// the nest is closed a box indents as it does on a page of its own (no box
// was left open or closed early).
TEST(ElementHandler, BoxesPastTheNestingCapAreLaidOutFlat) {
    auto textX = [](const HandlerRun& r, const char16_t* word) {
        for (MRegion* region : r.page->regionsRef())
            if (auto* s = dynamic_cast<MStringRegion*>(region); s && s->text() == word) return s->x;
        return -1;
    };
    const HandlerRun lone("<blockquote>after</blockquote>");
    const int indented = textX(lone, u"after");
    ASSERT_GT(indented, 0);
    struct Case {
        const char* open;
        const char* close;
    };
    const Case cases[] = {
        {"<blockquote>", "</blockquote>"},
        {"<div style=\"margin-left: 12px\">", "</div>"},
        {"<div style=\"border: 1px solid #000\">", "</div>"},
        {"<dl><dd>", "</dd></dl>"},
        {"<table><tr><td>", "</td><td>next</td></tr></table>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        std::string page;
        for (int i = 0; i < 40; ++i) page += c.open;
        page += "inner";
        for (int i = 0; i < 40; ++i) page += c.close;
        page += "<blockquote>after</blockquote>";
        const HandlerRun r(page);
        EXPECT_EQ(r.openAtEnd, 0u);
        const int inner = textX(r, u"inner");
        EXPECT_GE(inner, 0);
        EXPECT_LT(inner, 200);  // room left for the words on a 240-pixel line
        EXPECT_EQ(textX(r, u"after"), indented) << r.text.toUtf8();
        if (std::string(c.open) == "<table><tr><td>") {
            int cells = 0;
            for (int at = r.text.Find(u"next"); at >= 0; at = r.text.Find(u"next", at + 1)) ++cells;
            EXPECT_EQ(cells, 40);
        }
    }
}

// 500 distinct images: the page keeps every place, fetches a bounded number.
TEST(ElementHandler, ImageRequestsAreCapped) {
    std::string page = "<p>";
    for (int i = 0; i < 500; ++i) page += "<img src=\"i" + std::to_string(i) + ".png\"/><img src=\"i0.png\"/>";
    HandlerRun r(page + "</p>");
    EXPECT_EQ(r.images.size(), MElementHandler::kMaxImageRequests);
    EXPECT_EQ(r.images.front(), u"http://h/dir/i0.png");
    int regions = 0;
    for (int i = 0; i < r.page->regionCount(); ++i) regions += r.page->regionAt(i)->getKind() == REGION_IMAGE;
    EXPECT_EQ(regions, 1000);
}

TEST(ElementHandler, WmlCardEventsTimersAndRefresh) {
    HandlerRun r(R"(<wml><head><meta http-equiv="refresh" content="5;url=next.wml"/></head>
<card id="c" onenterforward="a%20b.wml" ontimer="http://x/t%20t"><timer value="99999999999"/>
<p>Card text $(x)</p></card></wml>)");
    std::vector<std::pair<CString, CString>> expected = {
        {u"ontimer", u"http://h/dir/next.wml"},
        {u"onenterforward", u"http://h/dir/a%20b.wml"},
        {u"ontimer", u"http://x/t%20t"},
    };
    ASSERT_EQ(r.events.tasks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.events.tasks[i].first, expected[i].first);
        EXPECT_EQ(r.events.tasks[i].second.Left(14), expected[i].second.Left(14)) << r.events.tasks[i].second;
    }
    EXPECT_EQ(r.events.timers, (std::vector<int>{50, MElementHandler::kMaxTimerTenths}));
    EXPECT_GE(r.text.Find(u"Card text"), 0);
}

// A negative timer sets none (the action then keeps no timer at all); it
// must not become the shortest one.
TEST(ElementHandler, ANegativeTimerSetsNone) {
    HandlerRun r(R"(<wml><card id="c" ontimer="#two"><timer value="-20"/><p>x</p></card></wml>)");
    EXPECT_EQ(r.events.timers, std::vector<int>{-1});
}

// display:none from a style sheet rule on the input itself (its id, its
// class, its element name) hides it; a rule for another element does not.
TEST(ElementHandler, AStyleRuleOnAnInputHidesIt) {
    const struct {
        const char* rule;
        bool shown;
    } cases[] = {
        {"#f { display: none }", false},      {".c { display: none }", false},    {"input { display: none }", false},
        {"input.c { display: none }", false}, {"#other { display: none }", true}, {"p.c { display: none }", true},
        {"#f { display: block }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        HandlerRun r(std::string("<html><head><style>") + c.rule +
                     "</style></head><body><form action=\"/s\"><p>Before</p>"
                     "<input id=\"f\" class=\"c\" type=\"submit\" value=\"Pressed\"/></form></body></html>");
        bool drawn = false;
        for (int i = 0; i < r.page->regionCount(); ++i) {
            MRegion* region = r.page->regionAt(i);
            if (region->getKind() == REGION_CONTROL && !region->isDisabled() && !region->isHidden()) drawn = true;
        }
        EXPECT_EQ(drawn, c.shown);
    }
}

// The alt text of a picture reaches its region (and with it the text of the
// page while the picture is missing), for a plain picture and an image input.
TEST(ElementHandler, AltTextReachesTheImageRegion) {
    HandlerRun r(R"(<html><body><p><a href="x.html"><img src="a.png" alt="A house"/></a>
<img src="b.png"/></p><form action="/s"><input type="image" src="go.png" alt="Go button" name="i"/></form></body></html>)");
    std::vector<CString> alts;
    for (int i = 0; i < r.page->regionCount(); ++i)
        if (r.page->regionAt(i)->getKind() == REGION_IMAGE)
            alts.push_back(CString(static_cast<MImageRegion*>(r.page->regionAt(i))->alt()));
    EXPECT_EQ(alts, (std::vector<CString>{u"A house", u"", u"Go button"}));
}

TEST(ElementHandler, RefreshMetaTable) {
    struct Case {
        const char* content;
        const char16_t* task;  // null: nothing set
        int tenths;
    } cases[] = {
        {"5;url=next.wml", u"http://h/dir/next.wml", 50},
        {"5;URL=next.wml", u"http://h/dir/next.wml", 50},
        {"0;url=x", nullptr, 0},
        {"-3;url=x", nullptr, 0},
        {"3", u"http://h/dir/page.html", 30},
        {"99999999999;url=x", u"http://h/dir/x", MElementHandler::kMaxTimerTenths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        HandlerRun r(std::string("<meta http-equiv=\"Refresh\" content=\"") + c.content + "\"/>");
        if (!c.task) {
            EXPECT_TRUE(r.events.tasks.empty());
            continue;
        }
        ASSERT_EQ(r.events.tasks.size(), 1u);
        EXPECT_EQ(r.events.tasks[0].second, c.task);
        EXPECT_EQ(r.events.timers, std::vector<int>{c.tenths});
    }
}

}  // namespace

// A form keeps the encoding it asks for (a GET form never sends multipart);
// an option keeps what picking it opens: its own address resolved against
// the page, or the task address the deck gave it, unchanged.
TEST(ElementHandler, FormEncodingAndOptionPicks) {
    HandlerRun r(R"(<form action="/up" method="post" enctype="Multipart/Form-Data"><select name="s">
<option value="a" onpick="next.wml">A</option><option value="b" onpick="ext:script:card0:task3">B</option>
<option value="c">C</option></select></form><form action="/g" enctype="multipart/form-data"></form>)");
    std::vector<MHtmlForm*> forms;
    for (int i = 0; i < r.page->resourceCount(); ++i)
        if (auto* f = dynamic_cast<MHtmlForm*>(r.page->resourceAt(i)); f && !f->getAction().IsEmpty())
            forms.push_back(f);
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0]->getAction(), u"http://h/up");
    EXPECT_TRUE(forms[0]->isMultipart());
    EXPECT_FALSE(forms[1]->isMultipart());
    auto* sel = dynamic_cast<MHtmlSelect*>(r.page->findResourceByName(u"s", nullptr, false));
    ASSERT_TRUE(sel);
    ASSERT_EQ(sel->optionCount(), 3);
    EXPECT_EQ(sel->optionAt(0)->action, u"http://h/dir/next.wml");
    EXPECT_EQ(sel->optionAt(1)->action, u"ext:script:card0:task3");
    EXPECT_TRUE(sel->optionAt(2)->action.IsEmpty());
}

// <font size>: 1 to 7 are 10 to 22 pixels, anything else 14; a signed size
// is a step from the normal size 3, so "+1" is larger text, never the
// smallest.
TEST(ElementHandler, FontSizesAbsoluteAndRelative) {
    struct Case {
        const char* size;
        int pixels;
    } cases[] = {{"1", 10}, {"5", 18}, {"9", 14}, {"+1", 16}, {"-1", 12}, {"+9", 22}, {"-7", 10}, {"x", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        HandlerRun r(std::string("<html><body><font size=\"") + c.size + "\">sized</font></body></html>");
        int pixels = -1;
        for (int i = 0; i < r.page->regionCount(); ++i)
            if (auto* s = dynamic_cast<MStringRegion*>(r.page->regionAt(i)); s && s->text() == u"sized")
                pixels = s->font()->getSize();
        EXPECT_EQ(pixels, c.pixels);
    }
}

// A title in several text pieces (entities, a long run) is whole up to its
// bound; the bound never cuts a surrogate pair; the last title names the
// page, and a title is never page text.
TEST(ElementHandler, TitlesJoinTheirPiecesUpToABound) {
    struct Case {
        std::string what, markup;
        std::u16string title;
    };
    const std::string longRun(6000, 'x');
    std::u16string boundRun(1023, u'y');
    const Case cases[] = {
        {"entities", "<html><head><title>Fish &amp; chips &lt;3</title></head><body>b</body></html>",
         u"Fish & chips <3"},
        {"long", "<html><head><title>" + longRun + "</title></head><body>b</body></html>", std::u16string(1024, u'x')},
        {"pair at the bound",
         "<html><head><title>" + std::string(1023, 'y') + "&#x1F600;z</title></head><body>b</body></html>", boundRun},
        {"the last title", "<html><head><title>one</title><title>two</title></head><body>b</body></html>", u"two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandlerRun r(c.markup);
        EXPECT_EQ(r.handler->title(), CString(c.title.c_str()));
        EXPECT_LT(r.text.Find(u"xxxx"), 0);
    }
}

// <base href> moves where later relative links and pictures point; the
// base itself is read against the page's address (page: http://h/dir/page.html,
// results by RFC 3986's reference resolution).
TEST(ElementHandler, BaseHrefResolvesLaterLinks) {
    struct Case {
        const char* base;
        const char16_t* link;
        const char16_t* image;
    } cases[] = {
        {"http://other.example/x/", u"http://other.example/x/next.html", u"http://other.example/x/p.png"},
        {"../up/", u"http://h/up/next.html", u"http://h/up/p.png"},
        {"/top/index.html", u"http://h/top/next.html", u"http://h/top/p.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        HandlerRun r(std::string("<html><head><base href=\"") + c.base +
                     "\"/></head><body><a href=\"next.html\">n</a><img src=\"p.png\"/></body></html>");
        const std::vector<CString> links = r.links();
        EXPECT_NE(std::find(links.begin(), links.end(), CString(c.link)), links.end()) << links.size();
        EXPECT_EQ(r.images, (std::vector<CString>{CString(c.image)}));
    }
}

// An ordered list's type picks its markers: "a" small letters, "A" capitals,
// anything else (roman "i" too) numbers with a full stop; start sets the first.
TEST(ElementHandler, OrderedListTypesPickTheirMarkers) {
    struct Case {
        const char* attrs;
        const char16_t* first;
        const char16_t* second;
    } cases[] = {
        {" type=\"a\"", u"a one", u"b two"},
        {" type=\"A\" start=\"26\"", u"Z one", u"AA two"},
        {" type=\"i\"", u"1. one", u"2. two"},
        {"", u"1. one", u"2. two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        HandlerRun r(std::string("<ol") + c.attrs + "><li>one</li><li>two</li></ol>");
        EXPECT_GE(r.text.Find(c.first), 0) << r.text;
        EXPECT_GE(r.text.Find(c.second), 0) << r.text;
    }
}
