// Frame time of kinetic scrolling on a 480x640 view: each frame moves a
// long typeset page by one flick step and paints it through the markup-page
// engine, on a page of 400 lines and on one of 120,000 (some 400,000
// regions, what a 16 MB page gives): a frame should not cost more on the
// longer one. The reference beside it is the floor of any frame: copying
// one 480x640 screen. Prints the median of five runs of each.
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
    for (int i = 0; i < st.range(0); ++i) {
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
BENCHMARK(BM_FlickFrame)
    ->Arg(400)
    ->Arg(120000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
            if (r.aggregate_name == "median")
                ms[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Medians rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double copy = rep.ms["BM_ScreenCopy"];
    for (const char* lines : {"400", "120000"}) {
        const double frame = rep.ms[std::string("BM_FlickFrame/") + lines];
        if (frame > 0 && copy > 0)
            std::printf(
                "480x640 kinetic-scroll frame, %s lines: %.3f ms median (screen copy %.3f ms, %.1f x; goal: 1 ms)\n",
                lines, frame, copy, frame / copy);
    }
    benchmark::Shutdown();
    return 0;
}
