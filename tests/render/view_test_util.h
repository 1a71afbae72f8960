// Pieces the view-engine tests share: a page source over one page, a region
// that fills its box, and pixel reads.
#pragma once

#include <vector>

#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "render/view_engine.h"
#include "support/shell_services.h"

namespace view_test {

// Records what the engine asks of the window's sink.
struct RecordingSink : MZoneListener {
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    // Each call adds one to repaints, but contentRepaints grows by countPaint: calls with 1, 0 and
    // 1 leave 3 and 2.
    void notifyBusy(int, int, int countPaint) override { ++repaints, contentRepaints += countPaint; }
    void pageReady(MZVPage*, int) override {}
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString& address) override { opened.push_back(address); }
    // Commands are kept in call order, repeats included, and each gets the same commandAnswer, 0
    // unless the test sets it.
    intptr_t sendCommand(int command, intptr_t argument) override {
        commands.push_back({command, argument});
        return commandAnswer;
    }
    std::vector<CString> opened;
    std::vector<std::pair<int, intptr_t>> commands;
    intptr_t commandAnswer = 0;
    int repaints = 0, contentRepaints = 0;
};

// Takes over the page's reference.
struct PageSource : IViewPageSource {
    explicit PageSource(MZVPage* p) : page(p) {}
    // The pointer is released without a null check, so the source needs a real page, and a test
    // must not release that same reference again.
    ~PageSource() override { page->release(); }
    MZVPage* currentPage() override { return page; }
    MZoneListener* pageSink() override { return &sink; }
    int isLoading() override { return loading; }
    MZVPage* page;
    RecordingSink sink;
    int loading = 0;
};

// Fills its box with one colour.
struct BoxRegion : MRegion {
    BoxRegion(RECT r, uint32_t rgb, MResource* res = nullptr) : MRegion(res), color(rgb) {
        // setGeometry takes a width and a height, not the far corner: {10, 20, 50, 80} becomes 40
        // wide and 60 high.
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    int draw(MDrawer* d, MPaintRecord* rec) override {
        ++draws;
        // Only the latest draw's selection is kept; it stays -2, -2 until the first one.
        selection = {rec->selectionStart, rec->selectionEnd};
        d->fillRectColor(getRect(), color);
        return 1;
    }
    // An update also goes through draw and counts in both: one plain draw and one update leave
    // draws 2, updates 1.
    int drawUpdate(MDrawer* d, MPaintRecord* rec) override { ++updates; return draw(d, rec); }
    bool isAnimated() const override { return animated; }
    uint32_t color;
    bool animated = false;
    int draws = 0, updates = 0;
    std::pair<int, int> selection{-2, -2};
};

struct BaseEngine : IViewEngine {
    BaseEngine() = default;
    ~BaseEngine() override = default;
};

// The mask drops the top byte, so a stored 0xFFFF0000 compares equal to 0xFF0000.
inline uint32_t rgb(const MDrawer& d, int x, int y) { return d.getSurface()->pixel(x, y) & 0xFFFFFFu; }

}  // namespace view_test
