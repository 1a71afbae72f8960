// A load thread builds a page while the UI thread paints and lays it out:
// the page lock keeps both sides consistent (run under ThreadSanitizer by
// `make tsan`; under AddressSanitizer an unguarded append past the reserved
// 4096 regions would be a use after free in the reader).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "layout_fixture.h"
#include "render/drawer.h"
#include "render/paint_record.h"

using namespace layout_test;

namespace {

TEST(PageThreads, LoadThreadAppendsWhileUiPaintsAndRelays) {
    MZVPage* page = new MZVPage(RECT{0, 0, 120, 160});
    MFont* font = fixedFont();
    page->setPageFont(font);
    constexpr int kRegions = 6000;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        MTypeSetInfo cursor;
        cursor.regions = &page->regionsRef();
        cursor.beginLine(0, 0, 120, 3, 2);
        for (int i = 0; i < kRegions; ++i) {
            {
                auto g = page->lock();  // append and place as one step
                auto* r =
                    MStringRegion::create(i % 3 ? CString(u"word ") : CString(u"中文字"), font, 0, nullptr, -1, false);
                page->addRegion(r);
                r->setLine(cursor);
                if (i % 7 == 0) page->addRegion(new MTypesetRegion(TS_LINE_BREAK, 0));
                if (i % 7 == 0) page->regionsRef().back()->setLine(cursor);
            }
            if (i % 1000 == 999) page->layout();  // as after an image delivery
        }
        done = true;
    });
    MDrawer drawer(RECT{0, 0, 120, 160});
    int lastCount = 0, rounds = 0;
    bool monotone = true;
    while (!done || rounds < 3) {
        MPaintRecord rec;
        rec.clip = RECT{0, page->scrollY, 120, page->scrollY + 160};
        page->paint(&drawer, &rec);
        int first, last;
        page->findInRectStartEndIndex(page->scrollY, 160, &first, &last);
        page->findFocusableAt(POINT{10, 10});
        if (rounds % 5 == 0) page->layout();  // a width change on the UI side
        page->setScrollY(page->getMaxScrollY() / 2);
        int n = page->regionCount();
        monotone = monotone && n >= lastCount;
        lastCount = n;
        ++rounds;
    }
    loader.join();
    EXPECT_TRUE(monotone);
    EXPECT_EQ(page->regionCount(), kRegions + (kRegions + 6) / 7);
    page->layout();
    // A finished page lays out the same on every replay.
    int height = page->contentHeight;
    EXPECT_GT(height, 160);
    page->layout();
    EXPECT_EQ(page->contentHeight, height);
    page->release();
}

}  // namespace

// The page's lock: its owner enters again (and must leave as often), and
// no other thread gets in until the last leave; under contention every
// nested section is alone.
TEST(PageThreads, ThePageLockIsReentrantForItsOwnerAndExclusiveForOthers) {
    MPageMutex m;
    auto othersGetIn = [&m] {
        bool in = false;
        std::thread([&] {
            in = m.try_lock();
            if (in) m.unlock();
        }).join();
        return in;
    };
    m.lock();
    ASSERT_TRUE(m.try_lock());
    m.lock();
    EXPECT_FALSE(othersGetIn());
    m.unlock();
    m.unlock();
    EXPECT_FALSE(othersGetIn());
    m.unlock();
    EXPECT_TRUE(othersGetIn());

    int inside = 0, most = 0;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                MPageLock outer(m);
                MPageLock inner(m);
                most = std::max(most, ++inside);
                ++total;
                --inside;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(total, 4 * 20000);
}

// A layout for a new width that laid out only the screen is ended by
// whichever thread next takes the page's lock: a picture arriving on the
// loader's thread meanwhile never finds the page half laid out, while the
// UI thread goes on with slices, new widths and paints in its ShownLock.
TEST(PageThreads, AHalfDoneLayoutEndsForWhicheverThreadLocksThePage) {
    MZVPage* page = new MZVPage(RECT{0, 0, 120, 160});
    MFont* font = fixedFont();
    page->setPageFont(font);
    for (int i = 0; i < 3000; ++i) {
        page->addRegion(
            MStringRegion::create(i % 3 ? CString(u"word ") : CString(u"中文字"), font, 0, nullptr, -1, false));
        if (i % 7 == 0) page->addRegion(new MTypesetRegion(TS_LINE_BREAK, 0));
    }
    page->layout();
    MZVPage::setFirstScreenMinRegions(1);
    std::atomic<bool> done{false};
    std::atomic<int> halfDoneSeen{0}, reads{0};
    std::thread loader([&] {
        while (!done) {
            auto g = page->lock();  // as a delivery does
            if (page->layoutPending()) ++halfDoneSeen;
            // Every region is where a whole pass leaves it: each line
            // starts below the one before.
            int top = -1;
            for (MRegion* r : page->regionsRef())
                if (r->y < top - 40)
                    ++halfDoneSeen;
                else
                    top = std::max(top, r->y);
            ++reads;
        }
    });
    MDrawer drawer(RECT{0, 0, 120, 160});
    int started = 0;
    for (int round = 0; round < 300 || reads < 20; ++round) {
        const RECT to = round % 2 ? RECT{0, 0, 120, 160} : RECT{0, 0, 90, 160};
        {
            MZVPage::ShownLock g(*page);
            const RECT before = page->getViewRect();
            page->setRect(&to, 1);
            if (page->layoutForRect(before, true)) ++started;
            MPaintRecord rec;
            rec.clip = RECT{0, 0, 120, 160};
            page->paint(&drawer, &rec);
        }
        page->continueLayout(0);
    }
    done = true;
    loader.join();
    MZVPage::setFirstScreenMinRegions(20000);
    EXPECT_GT(started, 0);
    EXPECT_EQ(halfDoneSeen, 0);
    page->release();
}
