// Headless at 240x320, 200 tasks loaded from stored records (half of them
// unfinished): the Download Manager page rebuilt and painted, showing the
// 100 unfinished and the 100 finished tasks in turn, and one row painted
// again as a progress tick does, against the reference of the same run:
// the visit-history page rebuilt and painted with its 100 rows (the list's
// cap), a local page of as many rows built and painted the same way. The
// goal for a rebuild is one 60 Hz frame, 16 ms. Prints the medians and the
// ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_util.h"
#include "profile/user_settings.h"
#include "download/download_manager.h"
#include "download/task_record.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "profile/history_list.h"
#include "net/page_request.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "pages/downloads/download_manager_page.h"
#include "pages/downloads/download_rows.h"
#include "pages/history_page.h"
#include "shell/page_host.h"
#include "shell/skins.h"
#include "support/sync_data_store.h"

namespace {

// Times page rebuilds and row painting over one shared Fixture, which holds the headless window,
// the stored tasks and the visit history. A page benchmark shows its page through a Host, which
// collects the built pages; each iteration then rebuilds and paints the newest one. The row
// benchmark skips pages and draws a single list item. After the run main looks the medians up by
// their full names, compares them with the history page, and takes down the global context and the
// profile folder.
constexpr int kW = 240, kH = 320, kTasks = 200;

// Keeps the pages handed to pageReady and releases them only when it is destroyed, so those built
// during a run stay alive until its end. The benchmarks paint pages.back() straight after a
// rebuild, so pageReady must have been called by then.
class Host : public MPageHost {
public:
    ~Host() override {
        for (MZVPage* p : pages) p->release();
    }
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* page, int) override { pages.push_back(page); }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return -1; }
    MZVPage* currentPage() override { return pages.empty() ? nullptr : pages.back(); }
    std::vector<MZVPage*> pages;
};

// Supplies just the history list; for the rest of the application context the base class's
// defaults apply.
struct HistoryContext : IAppContext {
    MHistoryList list;
    MHistoryList* history() override { return &list; }
};

// A profile with 200 stored tasks, made once.
struct Fixture {
    std::string dir = [] {
        char t[] = "/tmp/vorla-bench-dlpages-XXXXXX";
        return std::string(mkdtemp(t));
    }();
    std::unique_ptr<platform::UiWindow> window = platform::UiWindow::createHeadless(kW, kH);
    MDrawer drawer;
    std::unique_ptr<MSyncDataStore> store;
    // Declared after the store, so it is destroyed before it: the manager is given a raw pointer
    // to the store.
    std::unique_ptr<MDownloadManager> manager;
    HistoryContext context;

    Fixture() {
        Skin::apply(0);
        drawer.attachDC(&window->dc(), RECT{0, 0, kW, kH});
        platform::setProfileFolder(dir);
        platform::registryOpen(dir + "/registry.db");
        store = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"DB"));
        CString list;
        MUserSettings::instance().update([](UserSettingsFields& f) { f.clearhis = 0; });  // the history is kept
        for (int i = 0; i < kTasks; ++i) {
            TaskRecord r;
            const std::string name = "file-number-" + std::to_string(i) + (i % 3 ? ".bin" : ".mp4");
            r.url = CString::fromUtf8("http://127.0.0.1:1/" + name);
            r.path = CString::fromUtf8(dir) + u"\\" + CString::fromUtf8(name);
            r.sizeKnown = true;
            // Even tasks are done and odd ones paused, 100 of each. Task 3 is file-number-3.mp4,
            // paused, with 3000 as its segment's second number; task 4 is a .bin, done, with
            // 1000000, one past the segment's end of 999999.
            const bool done = i % 2 == 0;
            r.state = done ? kDownloadDone : kDownloadPaused;
            r.segments = {{0, done ? 1000000 : 1000 * i, 999999, 1, 1}};
            const CString key = CString::formatted(u"DT%d", 500 + i);
            const std::string bytes = encodeTaskRecord(r);
            store->write(key, bytes.data(), int(bytes.size()));
            // Builds the index of record keys, each followed by a bar: DT500|DT501| and so on to
            // DT699|.
            list += key + u"|";
            MHistoryEntry e;
            e.title = CString::fromUtf8("A visited page with a title, number " + std::to_string(i));
            e.url = CString::fromUtf8("http://site" + std::to_string(i) + ".example.test/page");
            context.list.add(e);
        }
        store->setString(CString(u"DLSX"), list);
        // Made only after the records and their index are written, since the store is all it gets
        // to load the tasks from.
        manager = std::make_unique<MDownloadManager>(store.get());
        IAppContext::registerContext(&context);
    }
    // Paints the page's first screen as the markup engine would.
    void paint(MZVPage* page) {
        // Opaque white first, so each paint starts from the same background and nothing of the
        // previous one shows through.
        drawer.fillRectColor(RECT{0, 0, kW, kH}, 0xFFFFFFFF);
        MPaintRecord record;
        record.clip = RECT{0, 0, kW, kH};
        record.focusedResource = page->getFocusedResource();
        page->paint(&drawer, &record);
    }
};

// Built on the first call and kept, because the library calls each benchmark function several
// times and writing 200 records each time would be slow.
Fixture& fixture() {
    static Fixture f;
    return f;
}

template <class Page, class... Args>
void rebuildAndPaint(benchmark::State& state, const char16_t* url, Args... args) {
    Fixture& f = fixture();
    Host host;
    auto page = std::make_shared<Page>(args...);
    // Stays valid through the loop because the local shared_ptr keeps the page alive.
    Page* raw = page.get();
    MLocalPage::show(page, CString(url), &host);
    int rows = 0;
    for (auto _ : state) {
        raw->reload();
        f.paint(host.pages.back());
        rows = host.pages.back()->regionCount();
        benchmark::ClobberMemory();
    }
    // Reported beside the time so that a page that came out empty shows up as a low count rather
    // than as a fast result.
    state.counters["regions"] = rows;
    state.counters["entries"] = f.context.list.count();
}

void BM_HistoryPageRebuild100(benchmark::State& state) {
    rebuildAndPaint<MHistoryManPage>(state, u"ext:page:historyman");
}

void BM_DownloadPageRebuild200(benchmark::State& state) {
    // 200 tasks: the unfinished list, then the finished one (100 rows each).
    Fixture& f = fixture();
    Host host;
    auto page = std::make_shared<MDownloadManagerPage>(f.manager.get());
    MDownloadManagerPage* raw = page.get();
    MLocalPage::show(page, CString(MDownloadManagerPage::kUrl), &host);
    // Tracks which list was asked for last, so that each iteration switches to the other: the
    // first sends finishtask, the second downingtask. The time is thus an average over both lists.
    bool finished = false;
    for (auto _ : state) {
        raw->doAction(CString(finished ? u"ext:script:downingtask" : u"ext:script:finishtask"), &host);
        finished = !finished;
        f.paint(host.pages.back());
        benchmark::ClobberMemory();
    }
    state.counters["regions"] = host.pages.back()->regionCount();
    state.counters["tasks"] = f.manager->count();
}

void BM_DownloadRowTick(benchmark::State& state) {
    // One row of an unfinished task drawn again, as each progress tick does.
    Fixture& f = fixture();
    MDownloadListItem row(f.manager->taskAt(1), nullptr, false);
    // As tall as the row asks to be and 225 pixels wide. It is worked out once, with the row
    // itself, so the loop times drawing alone.
    const RECT r{0, 40, kW - 15, 40 + row.getPreferredSize().cy};
    for (auto _ : state) {
        row.draw(&f.drawer, r, false);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_HistoryPageRebuild100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_DownloadPageRebuild200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_DownloadRowTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& ms = reporter.ns;  // in the benchmarks' unit, ms
    // Must match the name the library composes from the registration: function, repetitions, the
    // real_time mark that UseRealTime adds, then the aggregate. If the options above change and
    // these strings do not, the look-up finds nothing and the line is silently left out.
    const std::string ref = "BM_HistoryPageRebuild100/repeats:5/real_time_median";
    for (const char* b : {"BM_DownloadPageRebuild200", "BM_DownloadRowTick"}) {
        const std::string name = std::string(b) + "/repeats:5/real_time_median";
        if (!ms.count(name) || !ms.count(ref)) continue;
        std::printf("median %s: %.3f ms, the history page of 100 rows %.3f ms, ratio %.2fx; goal 16 ms %s\n", b,
                    ms[name], ms[ref], ms[name] / ms[ref], ms[name] <= 16.0 ? "met" : "missed");
    }
    benchmark::Shutdown();
    // The registered context is a member of the static fixture, so the global pointer is cleared
    // before the fixture is destroyed at exit.
    IAppContext::registerContext(nullptr);
    std::filesystem::remove_all(fixture().dir);
    return 0;
}
