// Headless at 480x800: the main menu from its model to its first paint
// (built, laid out and drawn over the view), and one keystroke in an
// inline edit holding 10,000 characters to the edit drawn again, each
// against the reference of the same run: one plain repaint of the whole
// frame (a fill and a line of text), the least any frame costs. The goal
// for both is a 60 Hz frame, 16 ms. Prints the medians and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "layout/popup_menu.h"
#include "platform/gdi.h"
#include "platform/ui.h"
#include "render/drawer.h"
#include "render/font.h"
#include "shell/menus.h"
#include "shell/skins.h"
#include "view/inline_edit.h"
#include "view/popup_menu_view.h"

namespace {

constexpr int kW = 480, kH = 800;

struct Frame {
    std::unique_ptr<platform::UiWindow> window = platform::UiWindow::createHeadless(kW, kH);
    MDrawer drawer;
    Frame() {
        Skin::apply(0);
        drawer.attachDC(&window->dc(), RECT{0, 0, kW, kH});
    }
};

void BM_PlainFrame(benchmark::State& state) {
    Frame f;
    MFont* font = MFontCache::getFont(20, 0);
    const std::u16string line = u"A line of text over the whole frame";
    for (auto _ : state) {
        f.drawer.fillRectColor(RECT{0, 0, kW, kH}, 0xFFFFFF);
        f.drawer.setFont(font);
        f.drawer.drawTextLen(line.data(), int(line.size()), RECT{0, 0, kW, 40}, 0);
        benchmark::ClobberMemory();
    }
}

void BM_MainMenuFirstPaint(benchmark::State& state) {
    Frame f;
    MFont* font = MFontCache::getFont(20, 0);
    for (auto _ : state) {
        std::unique_ptr<MPopupMenu> model = MMainMenu::buildModel(nullptr);
        MMenuTree tree;
        tree.build(*model);
        MMenuTracker tracker(*f.window, tree, font);
        tracker.showAt(0, kH, false, true);
        f.drawer.fillRectColor(RECT{0, 0, kW, kH}, 0xFFFFFF);
        tracker.draw(&f.drawer);
        benchmark::ClobberMemory();
    }
}

void BM_EditKeystroke10k(benchmark::State& state) {
    Frame f;
    CCEdit edit;
    std::u16string text;
    for (int i = 0; i < 10000; ++i) text += (i % 7 == 6) ? u' ' : char16_t(u'a' + i % 26);
    edit.create(MFontCache::getFont(20, 0), CString(text), RECT{4, 4, kW - 4, kH - 4}, false, 0, true);
    edit.setSel(5000, 5000);
    bool type = true;
    for (auto _ : state) {
        // A character in the middle, then taking it back: every step is a
        // change of the text, laid out and drawn again.
        if (type)
            edit.onChar(u'x');
        else
            edit.onKey(0x08, false);
        type = !type;
        edit.draw(&f.drawer);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_MainMenuFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_EditKeystroke10k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& ms = reporter.ns;  // in the benchmarks' unit, ms
    const std::string ref = "BM_PlainFrame/repeats:5/real_time_median";
    for (const char* b : {"BM_MainMenuFirstPaint", "BM_EditKeystroke10k"}) {
        const std::string name = std::string(b) + "/repeats:5/real_time_median";
        if (!ms.count(name) || !ms.count(ref)) continue;
        std::printf("median %s: %.3f ms, a plain frame %.3f ms, ratio %.2fx; goal 16 ms %s\n", b, ms[name], ms[ref],
                    ms[name] / ms[ref], ms[name] <= 16.0 ? "met" : "missed");
    }
    benchmark::Shutdown();
    return 0;
}
