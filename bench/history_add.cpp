// Adding a page to a full history (100 entries, the host rule's scan, the
// insert and the trim, then the whole "his2" record written), against a
// bare record-store write of the same record's bytes, both into a real
// SQLite registry in the same run. Prints history add / bare write: what
// the list's own work costs on top of the write every add makes.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "net/history_visit.h"
#include "net/page_request.h"
#include "platform/registry.h"
#include "profile/history_list.h"
#include "support/records.h"
#include "support/sync_data_store.h"

namespace {

MPageRequest page(int i) {
    MPageRequest r;
    r.url = CString::formatted(u"http://host%d.example/some/longer/path/page%d.xhtml?query=%d", i % 40, i, i);
    r.title = CString::formatted(u"A page title of a usual length, number %d", i);
    r.fetchMode = 2;
    return r;
}

void BM_HistoryAdd(benchmark::State& state) {
    MHistoryList h;
    for (int i = 0; i < 200; ++i) addPageToHistory(h, page(i));
    int i = 200;
    for (auto _ : state) addPageToHistory(h, page(i++));
}

void BM_BareWrite(benchmark::State& state) {
    MHistoryList h;
    for (int i = 0; i < 200; ++i) addPageToHistory(h, page(i));
    // The same bytes an add writes, with one byte changed in turn so that no
    // write repeats the stored value.
    RecordWriter out;
    MHistoryList::encode(h.entries(), out);
    std::vector<uint8_t> bytes(out.data(), out.data() + out.size());
    uint8_t n = 0;
    for (auto _ : state) {
        bytes.back() = n++;
        benchmark::DoNotOptimize(IDataStore::global()->write(u"his3", bytes.data(), int(bytes.size())));
    }
}

BENCHMARK(BM_HistoryAdd)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vorla-bench-his-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir(tmpl);
    platform::registryOpen((dir / "registry.db").string());
    MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB");
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* add = "BM_HistoryAdd/repeats:5_median";
    const char* bare = "BM_BareWrite/repeats:5_median";
    if (reporter.ns.count(add) && reporter.ns.count(bare))
        std::printf("ratio history add / bare record write (medians of 5): %.2fx\n",
                    reporter.ns[add] / reporter.ns[bare]);
    benchmark::Shutdown();
    MSyncDataStore::destroy();
    platform::registryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
