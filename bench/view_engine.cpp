// Frame time of kinetic scrolling on a 480x640 view: each frame moves a
// long typeset page by one flick step and paints it through the markup-page
// engine. The reference beside it is the floor of any frame: copying one
// 480x640 screen. Prints the median of five runs of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "view/markup_view_engine.h"

namespace {

struct Source : IViewPageSource {
    MZVPage* page = nullptr;
    MZVPage* currentPage() override { return page; }
    MZoneListener* pageSink() override { return nullptr; }
};

struct Engine : MViewEngine2Page {
    ~Engine() override = default;
};

void BM_FlickFrame(benchmark::State& st) {
    MFont* font = MFontCache::getFont(16, 0);
    Source src;
    src.page = new MZVPage(RECT{0, 0, 480, 640});
    MTypeSet ts;
    ts.begin(src.page, font, 480, 2);
    for (int i = 0; i < 400; ++i) {
        ts.addText(u"Kinetic scrolling moves the page, 中文文字的一行， and paints it again. ");
        if (i % 5 == 0) ts.addLink(CString(u"a link on the line"), CString(u"http://example/"), 0x0000CC);
        ts.newLine();
    }
    ts.finishPage();
    Engine e;
    e.setPage(&src);
    RECT r{0, 0, 480, 640};
    e.MZoneView::setRect(&r, 1);
    MDrawer d(r);
    const int max = src.page->getMaxScrollY();
    if (max <= 0) return st.SkipWithError("the page did not lay out taller than the view");
    int y = 0;
    for (auto _ : st) {
        y += 23;
        if (y > max) y = 0;
        e.setScrollTop(y);
        e.OnPaint(&d);
        benchmark::DoNotOptimize(d.getSurface()->pixels());
    }
    src.page->release();
}
BENCHMARK(BM_FlickFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScreenCopy(benchmark::State& st) {
    RECT r{0, 0, 480, 640};
    MDrawer a(r), b(r);
    a.fillRectColor(r, 0x336699);
    for (auto _ : st) {
        a.blitTo(b, 0, 0, 480, 640, 0, 0);
        benchmark::DoNotOptimize(b.getSurface()->pixels());
    }
}
BENCHMARK(BM_ScreenCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

struct Medians : benchmark::ConsoleReporter {
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median") ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Medians rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    if (rep.ms.count("BM_FlickFrame") && rep.ms.count("BM_ScreenCopy") && rep.ms["BM_ScreenCopy"] > 0)
        std::printf("480x640 kinetic-scroll frame: %.3f ms median (screen copy %.3f ms, %.1f x)\n", rep.ms["BM_FlickFrame"],
                    rep.ms["BM_ScreenCopy"], rep.ms["BM_FlickFrame"] / rep.ms["BM_ScreenCopy"]);
    benchmark::Shutdown();
    return 0;
}
