// A long page laid out for a new width the screen first: the part on screen
// stands where a whole pass puts it while the rest waits, and however the
// rest comes (slices, a reader's lock, another new width) the page ends as
// one whole pass at that width leaves it. The pages are real markup through
// the tokenizer and element handler: CSS boxes with backgrounds, a long
// table that begins on the first screen, lists, centred and right-aligned
// lines, Chinese text, links and fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "document/element_handler.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "layout/region.h"
#include "layout/string_region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/stream.h"
#include "support/text_decoder.h"
#include "tests/document/tokenizer_util.h"

namespace {

struct Events : IElementEvents {
    void setEventTask(const CString&, const CString&) override {}
    void setTimerValue(int) override {}
};

// The markup typeset on a fresh page 240 wide, as a load leaves it.
struct Built {
    explicit Built(const std::string& markup) : page(new MZVPage(RECT{0, 0, 240, 320})) {
        static MFont font(10, 0, MFont::FixedMetrics{6, 10});
        page->setPageFont(&font);
        MTypeSet ts;
        ts.begin(page, &font, 240, 2);
        MElementHandler handler(&ts, u"http://h/dir/page.html");
        Events events;
        handler.setEvents(&events);
        handler.setImageRequester([](const CString&) {});
        MByteArrayStream in(markup.data(), int(markup.size()), false);
        auto reader = MStreamDecoderRader::createReader(&in, u"utf-8");
        TagRecorder c;
        MTagPasterEx(reader.get(), &c).run();
        for (auto& t : c.tags) handler.onElement(t.get());
        handler.finish();
        ts.finishPage();
        page->layoutHeight(true);
    }
    ~Built() { page->release(); }
    MZVPage* page;
};

// Every region's and floating item's box (and a text run's line count),
// then the content size. Read without the page lock: a lock would end the
// layout going on.
std::vector<std::array<int, 5>> geometry(MZVPage& page) {
    std::vector<std::array<int, 5>> out;
    for (MRegion* r : page.regionsRef()) {
        const int lines = r->getKind() == REGION_TEXT ? static_cast<MStringRegion*>(r)->lineCount() : 0;
        out.push_back({r->x, r->y, r->width, r->height, lines});
    }
    for (MRegion* r : page.floatingRef()) out.push_back({r->x, r->y, r->width, r->height, -1});
    out.push_back({page.contentWidth, page.contentHeight, 0, 0, -2});
    return out;
}

void expectSame(const std::vector<std::array<int, 5>>& want, const std::vector<std::array<int, 5>>& got) {
    ASSERT_EQ(want.size(), got.size());
    int wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < 5; ++i)
        if (want[i] != got[i]) {
            ++wrong;
            ADD_FAILURE() << "item " << i << " of " << want.size() << ": " << got[i][0] << "," << got[i][1] << " "
                          << got[i][2] << "x" << got[i][3] << " lines " << got[i][4] << ", whole pass " << want[i][0]
                          << "," << want[i][1] << " " << want[i][2] << "x" << want[i][3] << " lines " << want[i][4];
        }
}

std::string longPage(int sections) {
    std::string m =
        "<html><head><style>.box { background-color: #eef; border: 2px solid #336; padding: 4px; margin: 6px }"
        " .r { text-align: right } .c { text-align: center }</style></head><body>"
        "<form action=\"/s\"><input type=\"text\" name=\"q\"/><input type=\"submit\" value=\"Go\"/></form>"
        "<div class=\"box\"><p>A box that holds the whole page, so its background ends only with it.</p>";
    // A table that begins on the first screen and goes on far below it.
    m += "<table border=\"1\" width=\"100%\">";
    for (int row = 0; row < 60; ++row)
        m += "<tr><td>cell " + std::to_string(row) + " with words that wrap</td><td>\xE6\x96\xB0\xE9\x97\xBB " +
             std::to_string(row) + "</td></tr>";
    m += "</table>";
    for (int s = 0; s < sections; ++s) {
        const std::string n = std::to_string(s);
        m += "<div class=\"box\"><h3>Section " + n + "</h3><p class=\"c\">centred words of section " + n +
             "</p><p class=\"r\">right words</p><ul><li><a href=\"/a" + n + "\">first link " + n +
             "</a></li><li>\xE4\xB8\xAD\xE6\x96\x87\xE7\x9A\x84\xE6\x96\xB0\xE9\x97\xBB\xE6\xA0\x87"
             "\xE9\xA2\x98\xEF\xBC\x8C\xE5\xBE\x88\xE9\x95\xBF\xE7\x9A\x84\xE4\xB8\x80\xE8\xA1\x8C</li></ul>"
             "<p>plain words that fill a line or two of the narrow screen and then some more words</p></div>";
    }
    m += "</div></body></html>";
    return m;
}

struct FirstScreenMin {
    explicit FirstScreenMin(int n) { MZVPage::setFirstScreenMinRegions(n); }
    ~FirstScreenMin() { MZVPage::setFirstScreenMinRegions(20000); }
};

// The part of r on the screen; false when none is.
bool onScreen(const RECT& r, const RECT& screen, RECT* out) {
    *out = RECT{std::max(r.left, screen.left), std::max(r.top, screen.top), std::min(r.right, screen.right),
                std::min(r.bottom, screen.bottom)};
    return r.bottom > r.top && out->left < out->right && out->top < out->bottom;
}

void resize(MZVPage& page, const RECT& to, bool firstScreen, bool* pending = nullptr) {
    MZVPage::ShownLock g(page);
    const RECT before = page.getViewRect();
    page.setRect(&to, 1);
    const bool left = page.layoutForRect(before, firstScreen);
    if (pending) *pending = left;
}

}  // namespace

// Wider and narrower, the rest laid out three ways: in slices, by whoever
// next takes the page's lock, and begun again for another width before it
// ended. The whole pass at the last width is the reference.
TEST(ScreenFirstLayout, TheRestEndsThePageAsOneWholePassDoes) {
    const std::string markup = longPage(120);
    const RECT kWide{0, 0, 320, 240}, kNarrow{0, 0, 200, 320};
    enum Ending { kSlices, kLock, kNewWidth };
    for (const RECT& to : {kWide, kNarrow})
        for (Ending ending : {kSlices, kLock, kNewWidth}) {
            SCOPED_TRACE(testing::Message() << "width " << to.right << ", ending " << ending);
            const RECT last = ending == kNewWidth ? (to.right == kWide.right ? kNarrow : kWide) : to;
            Built whole(markup), first(markup);
            FirstScreenMin all(1);
            whole.page->setRect(&last, 1);
            whole.page->layout();
            const auto want = geometry(*whole.page);

            bool pending = false;
            resize(*first.page, to, true, &pending);
            ASSERT_TRUE(pending);
            ASSERT_TRUE(first.page->layoutPending());
            if (ending == kSlices) {
                int slices = 1;
                while (first.page->continueLayout(0)) ++slices;
                EXPECT_GT(slices, 3);
            } else if (ending == kLock) {
                // A probe of whether the page is free leaves it as it is.
                { auto probe = first.page->tryLock(); }
                EXPECT_TRUE(first.page->layoutPending());
                auto g = first.page->lock();
            } else {
                resize(*first.page, last, true, &pending);
                ASSERT_TRUE(pending);
                while (first.page->continueLayout(0)) {
                }
            }
            EXPECT_FALSE(first.page->layoutPending());
            expectSame(want, geometry(*first.page));
        }
}

// While the rest waits: the lines on screen, the boxes' backgrounds over it
// and the long table that begins there stand as the whole pass puts them;
// the band lookup of a paint and a walk of the shown regions never reach a
// region not yet laid out; and nothing taken inside a ShownLock ends the
// pass.
TEST(ScreenFirstLayout, WhileTheRestWaitsTheScreenShowsTheWholePassesLines) {
    const std::string markup = longPage(120);
    const RECT to{0, 0, 320, 240};
    Built whole(markup), first(markup);
    FirstScreenMin all(1);
    whole.page->setRect(&to, 1);
    whole.page->layout();
    bool pending = false;
    resize(*first.page, to, true, &pending);
    ASSERT_TRUE(pending);

    MZVPage::ShownLock g(*first.page);
    const int shown = first.page->shownRegionCount(), n = first.page->regionCount();
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, n / 4) << "the first part was to be a screen or two";
    EXPECT_TRUE(first.page->layoutPending()) << "a lock inside the ShownLock ended the pass";
    const RECT screen{0, 0, 320, 240};
    int compared = 0;
    for (int i = 0; i < shown; ++i) {
        MRegion* want = whole.page->regionsRef()[size_t(i)];
        MRegion* got = first.page->regionsRef()[size_t(i)];
        if (want->y >= screen.bottom) continue;
        ++compared;
        EXPECT_EQ(got->getRect(), want->getRect()) << "region " << i;
    }
    EXPECT_GT(compared, 10);
    // The table began on the screen: its box is whole, not cut where the
    // first part ended.
    bool sawTable = false;
    for (int i = 0; i < shown; ++i)
        if (first.page->regionsRef()[size_t(i)]->getKind() == REGION_TABLE) {
            sawTable = true;
            EXPECT_EQ(first.page->regionsRef()[size_t(i)]->getRect(), whole.page->regionsRef()[size_t(i)]->getRect());
        }
    EXPECT_TRUE(sawTable);
    // The backgrounds as far as the screen shows them.
    const auto& floatWant = whole.page->floatingRef();
    const auto& floatGot = first.page->floatingRef();
    ASSERT_EQ(floatWant.size(), floatGot.size());
    for (size_t i = 0; i < floatWant.size(); ++i) {
        RECT a{}, b{};
        const RECT wr = floatWant[i]->getRect(), gr = floatGot[i]->getRect();
        const bool aOn = onScreen(wr, screen, &a), bOn = onScreen(gr, screen, &b);
        EXPECT_EQ(aOn, bOn) << "floating item " << i;
        if (aOn && bOn) {
            EXPECT_EQ(a, b) << "floating item " << i;
        }
    }
    // A paint's band over the screen, and over the whole page height.
    for (int height : {240, 1 << 30}) {
        int from = -1, to2 = -1;
        first.page->findInRectStartEndIndex(0, height, &from, &to2);
        EXPECT_GE(from, 0);
        EXPECT_LT(to2, shown);
    }
    EXPECT_GE(first.page->contentHeight, first.page->regionsRef()[size_t(shown - 1)]->y);
    EXPECT_TRUE(first.page->layoutPending());
}

// A short page is laid out whole at once: nothing is left for later.
TEST(ScreenFirstLayout, AShortPageIsLaidOutWhole) {
    Built page(longPage(2));
    bool pending = true;
    resize(*page.page, RECT{0, 0, 320, 240}, true, &pending);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(page.page->layoutPending());
}
