// What the chrome adds to a frame: a long page flick-scrolled at 480x800
// through the markup-page engine, once with all the chrome around it (the
// docked scroll bar, the title bar's tabs of two windows, the bottom bar with
// the tool bar's six buttons, the load-progress strip while loading) and once
// with none (the engine alone on the whole screen), in the same run. Each
// frame scrolls by one flick step and paints the page and then the chrome,
// as the window paints. Prints the median of five runs of each and the
// difference; the chrome should add under 2 ms a frame.
#include "platform/command_ids.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "view/chrome_zones.h"
#include "view/container_view.h"
#include "view/markup_view_engine.h"
#include "view/scroll_bar_zone.h"
#include "view/soft_key_bars.h"
#include "view/title_bar_view.h"

namespace {

struct Source : IViewPageSource {
    MZVPage* page = nullptr;
    bool busy = false;
    MLoadProgress progress;
    MZVPage* currentPage() override { return page; }
    MZoneListener* pageSink() override { return nullptr; }
    int isLoading() override { return busy ? 1 : 0; }
    bool loadProgress(MLoadProgress* out) override {
        if (!busy) return false;
        *out = progress;
        return true;
    }
    void storeLoadProgress(const MLoadProgress& p) override { progress = p; }
};

// Two windows, so that the title bar shows its tabs.
struct Services : IViewServices {
    int windowCount() override { return 2; }
    CString windowTitle(int i) override { return i == 0 ? CString(u"A long page") : CString(u"Another"); }
};

struct Engine : MViewEngine2Page {
    ~Engine() override = default;
};

struct Window : MZoneView {
    ~Window() override = default;
};

const MBarItemRecord kToolBar[] = {{u"Menu", nullptr, 2593, 11, 0},   {u"Start Page", nullptr, 513, 12, 0},
                                   {u"Back", nullptr, 519, 13, 0},    {u"Forward", nullptr, 520, 14, 0},
                                   {u"Refresh", nullptr, 514, 18, 0}, {u"Window", nullptr, 2586, 15, 0}};

MZVPage* longPage(int width) {
    MFont* font = MFontCache::getFont(16, 0);
    auto* page = new MZVPage(RECT{0, 0, width, 800});
    MTypeSet ts;
    ts.begin(page, font, width, 2);
    for (int i = 0; i < 2000; ++i) {
        ts.addText(u"Kinetic scrolling moves the page, 中文文字的一行， and paints it again. ");
        if (i % 5 == 0) ts.addLink(CString(u"a link on the line"), CString(u"http://example/"), 0x0000CC);
        ts.newLine();
    }
    ts.finishPage();
    return page;
}

// chrome: 1 all the chrome, 0 none.
void BM_ChromeFrame(benchmark::State& st) {
    const bool chrome = st.range(0) != 0;
    Services services;
    IViewServices::registerServices(&services);
    const RECT screen{0, 0, 480, 800};
    Source src;
    src.busy = chrome;
    Engine* engine = new Engine;
    Window* window = new Window;
    MMapBarView* bar = nullptr;
    MTitleBarView* title = nullptr;
    if (chrome) {
        engine->addChild(new MScrollBarZone(engine));
        bar = new MMapBarView;
        MBarItems items{kToolBar, 6};
        bar->onCommand(cmd::kSetBarItems, intptr_t(&items));
        title = new MTitleBarView;
        window->addChild(new MWinZone(bar));
        window->addChild(new MWinZone(title));
        window->addChild(new MSpBarZone(&src, nullptr));
    }
    window->setRect(&screen, 1);
    src.page = longPage(window->getRect()->right - window->getRect()->left - (chrome ? 15 : 0));
    engine->setPage(&src);
    engine->setRect(window->getRect(), 1);
    MDrawer d(screen);
    // The first paint docks the scroll bar; the page is laid out again.
    engine->OnPaint(&d);
    window->draw(&d, &screen);
    const int max = src.page->getMaxScrollY();
    if (max <= 0) return st.SkipWithError("the page did not lay out taller than the view");
    int y = 0;
    for (auto _ : st) {
        y += 23;
        if (y > max) y = 0;
        engine->setScrollTop(y);
        engine->OnPaint(&d);
        window->draw(&d, &screen);
        benchmark::DoNotOptimize(d.getSurface()->pixels());
    }
    engine->setPage(nullptr);
    window->release();
    engine->release();
    if (bar) bar->release();
    if (title) title->release();
    src.page->release();
    IViewServices::registerServices(nullptr);
}
BENCHMARK(BM_ChromeFrame)
    ->ArgName("chrome")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the medians and prints both with the chrome's share of a frame.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double none = medians_["BM_ChromeFrame/chrome:0"], all = medians_["BM_ChromeFrame/chrome:1"];
        if (none > 0 && all > 0)
            std::printf(
                "chrome frame: %.3f ms with all chrome, %.3f ms with none: the chrome adds %.3f ms a frame "
                "(goal: under 2 ms)\n",
                all, none, all - none);
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
