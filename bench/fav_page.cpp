// Building the bookmarks page over 1000 stored bookmarks (load, rows, menu,
// layout), against loading and writing back its "FAVX" record alone (read,
// decode, encode, write: what every command of the page repeats), both over
// a real SQLite registry in the same run. Prints page build / record round
// trip: what the page's own work costs on top of the record.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "layout/zv_page.h"
#include "pages/page_registry.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "profile/favorite_list.h"
#include "profile/favorite_store.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "support/sync_data_store.h"

namespace {

constexpr int kBookmarks = 1000;
constexpr int kFolders = 20;

class DropHost : public MPageHost {
public:
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* page, int) override {
        ++pages;
        page->release();
    }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return -1; }
    MZVPage* currentPage() override { return nullptr; }
    int pages = 0;
};

void storeBookmarks() {
    MFavoriteList list;
    for (int f = 0; f < kFolders; ++f) {
        MFavoriteRecord r;
        r.name = CString::formatted(u"Folder %d", f);
        list.add(r);
    }
    for (int i = 0; i < kBookmarks; ++i) {
        MFavoriteRecord r;
        r.name = CString::formatted(u"A bookmark title of a usual length, number %d", i);
        r.url = CString::formatted(u"http://host%d.example/some/longer/path/page%d.xhtml?query=%d", i % 40, i, i);
        // Half at the top level, so the top view lists about 520 rows.
        if (i % 2) r.folder = CString::formatted(u"Folder %d", i % kFolders);
        r.time = i % 3 ? 0 : i;
        list.add(r);
    }
    MFavoriteStore::saveFavoritesX(list);
}

void BM_FavPageBuild(benchmark::State& state) {
    DropHost host;
    MLocalPageHandler handler;
    for (auto _ : state) benchmark::DoNotOptimize(handler.handleUrl(CString(u"ext:page:fav2:"), &host));
    // Without its page maker the address makes nothing, in next to no time.
    if (host.pages < int(state.iterations())) state.SkipWithError("the bookmarks page was not made");
}

void BM_FavxRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        MFavoriteList list;
        MFavoriteStore::loadFavorites(list);
        benchmark::DoNotOptimize(MFavoriteStore::saveFavoritesX(list));
    }
}

BENCHMARK(BM_FavPageBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FavxRoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vorla-bench-fav-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir(tmpl);
    platform::setProfileFolder(dir.string());
    platform::registryOpen((dir / "registry.db").string());
    MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB");
    storeBookmarks();
    registerInternalPages();
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* page = "BM_FavPageBuild/repeats:5_median";
    const char* record = "BM_FavxRoundTrip/repeats:5_median";
    if (reporter.ns.count(page) && reporter.ns.count(record))
        std::printf("ratio bookmarks page build / FAVX read+write (1000 bookmarks, medians of 5): %.2fx\n",
                    reporter.ns[page] / reporter.ns[record]);
    benchmark::Shutdown();
    MSyncDataStore::destroy();
    platform::registryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
