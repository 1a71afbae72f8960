// The file manager's page for a folder of 5000 files (listing, one row per
// file, laid out), against a bare readdir and stat of the same folder in the
// same run. Prints page build / readdir+stat: what the page costs on top of
// reading the folder.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "layout/zv_page.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "pages/file_manager_page.h"
#include "support/sync_data_store.h"

namespace {

// Also the divisor's workload: the folder, the page and the printed line all use this count.
constexpr int kFiles = 5000;
std::string g_folder;

void BM_FileManagerPage(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        // The query decodes to \many\, the folder main fills at root/many. The page is built and
        // released inside the timed loop, so both costs count and pages do not pile up.
        MZVPage* page = MLocalPage::createPage(std::make_shared<MFileManPage>(), u"ext:page:fileman:?path=%5Cmany%5C");
        rows = page->regionCount();
        page->release();
    }
    state.counters["regions"] = rows;
}

void BM_ReaddirStat(benchmark::State& state) {
    int files = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows one scan and not a running sum.
        files = 0;
        DIR* d = opendir(g_folder.c_str());
        while (dirent* e = readdir(d)) {
            struct stat st;
            // Looking names up relative to the open directory saves building a path per entry. The
            // regular-file test drops "." and "..", so the count should come to 5000.
            if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) ++files;
        }
        closedir(d);
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = files;
}

BENCHMARK(BM_FileManagerPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vorla-bench-fileman-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir(tmpl);
    platform::setProfileFolder(dir.string());
    g_folder = (dir / "root" / "many").string();
    std::filesystem::create_directories(g_folder);
    // Each temporary stream closes at the end of its statement, so the files are written out
    // before timing and only one is open at a time.
    for (int i = 0; i < kFiles; ++i) std::ofstream(g_folder + "/file number " + std::to_string(i) + ".txt") << i;
    platform::registryOpen((dir / "registry.db").string());
    MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB");
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys carry the repetition count: changing Repetitions(5) without changing them drops
    // the ratio line silently.
    const char* page = "BM_FileManagerPage/repeats:5_median";
    const char* bare = "BM_ReaddirStat/repeats:5_median";
    if (reporter.ns.count(page) && reporter.ns.count(bare))
        std::printf("ratio file manager page (%d files) / readdir+stat (medians of 5): %.2fx\n", kFiles,
                    reporter.ns[page] / reporter.ns[bare]);
    benchmark::Shutdown();
    // Teardown goes in reverse: the store before the registry, and the folder last because the
    // database file lies in it.
    MSyncDataStore::destroy();
    platform::registryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
