// Pieces the view-engine tests share: a page source over one page, a region
// that fills its box, and pixel reads.
#pragma once

#include <vector>

#include "common/recording_sink.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "view/view_engine.h"
#include "support/shell_services.h"

namespace view_test {

// Records what the engine asks of the window's sink: the shared recording
// sink, counting repaints too and answering commands with commandAnswer.
struct ViewSink : RecordingSink {
    ViewSink() {
        onCommand = [this](int, intptr_t) { return commandAnswer; };
    }
    void notifyBusy(int, int, int countPaint) override { ++repaints, contentRepaints += countPaint; }
    intptr_t commandAnswer = 0;
    int repaints = 0, contentRepaints = 0;
};

// Takes over the page's reference.
struct PageSource : IViewPageSource {
    explicit PageSource(MZVPage* p) : page(p) {}
    ~PageSource() override { page->release(); }
    MZVPage* currentPage() override { return page; }
    MZoneListener* pageSink() override { return &sink; }
    int isLoading() override { return loading; }
    MZVPage* page;
    ViewSink sink;
    int loading = 0;
};

// Fills its box with one colour.
struct BoxRegion : MRegion {
    BoxRegion(RECT r, uint32_t rgb, MResource* res = nullptr) : MRegion(res), color(rgb) {
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    int draw(MDrawer* d, MPaintRecord* rec) override {
        ++draws;
        selection = {rec->selectionStart, rec->selectionEnd};
        d->fillRectColor(getRect(), color);
        return 1;
    }
    int drawUpdate(MDrawer* d, MPaintRecord* rec) override {
        ++updates;
        return draw(d, rec);
    }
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

inline uint32_t rgb(const MDrawer& d, int x, int y) { return d.getSurface()->pixel(x, y) & 0xFFFFFFu; }

}  // namespace view_test
