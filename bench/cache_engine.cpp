// The cache's hot paths on a real folder: looking up 1000 cached URLs (a
// linear scan under the engine's lock) against a hash map of the same keys,
// and a start-up tidy-up of 400 items with 1000 orphan files against bare
// listing and deleting of those files. Prints the medians and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.h"
#include "document/cache_engine.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Set by main before the benchmarks run. The benchmark bodies build their folder paths from it,
// and main deletes the whole tree at the end.
std::string g_profile;

// The same number gives the same URL, so a lookup can rebuild the key that fill stored. Both
// lookup benchmarks format it inside the timed loop and so carry that cost alike.
CString urlN(int i) { return CString::formatted(u"http://wap.example.cn/img/%d.png?v=3", i); }

void fill(MCacheEngine& e, int count) {
    for (int i = 0; i < count; ++i) {
        MCacheRef item = MCacheInfo::create(1);
        item->setStatus(MCacheInfo::kStatusFetching);
        item->setUrl(urlN(i));
        item->fileName(e.directory());
        e.addItem(item.get());
        item->writeFile("0123456789", 10);
        item->setMaxAge(3600);
        item->setStatus(200);
    }
}

// One iteration is 1000 lookups, so the reported time is for the whole batch; filling and clearing
// stay outside the loop.
void BM_CacheFind(benchmark::State& state) {
    MCacheEngine e(u"\\find\\");
    e.open();
    fill(e, 1000);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(e.findByUrl(urlN(i), true));
    e.clear();
}

void BM_HashMapFind(benchmark::State& state) {
    std::unordered_map<int64_t, int> map;
    for (int i = 0; i < 1000; ++i) map.emplace(MCacheInfo::keyOfUrl(urlN(i)), i);
    // The key is computed from the URL on the clock, so the map's side pays for hashing the string
    // as well as for the find.
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(map.find(MCacheInfo::keyOfUrl(urlN(i))));
}

// The file name is appended straight to dir, which must therefore end in a slash and already
// exist, since ofstream creates no folders.
void makeOrphans(const std::string& dir) {
    for (int i = 0; i < 1000; ++i) std::ofstream(dir + "orphan" + std::to_string(i)) << "o";
}

void BM_FullTidy(benchmark::State& state) {
    // Must name the same folder that the engine opens as \tidy\, or the orphans land where its
    // tidy-up does not look.
    const std::string dir = g_profile + "/root/tidy/";
    {
        // The inner scope destroys this engine before the loop opens others on the folder it
        // filled.
        MCacheEngine e(u"\\tidy\\");
        e.open();
        fill(e, 400);
    }
    for (auto _ : state) {
        // The orphans are made anew for every pass with the clock stopped; open() is timed, and so
        // is the engine's destructor at the end of the body.
        state.PauseTiming();
        makeOrphans(dir);
        MCacheEngine e(u"\\tidy\\");
        state.ResumeTiming();
        e.open();
    }
}

void BM_ListAndDelete(benchmark::State& state) {
    const std::string dir = g_profile + "/root/plain/";
    fs::create_directories(dir);
    // Matches the 400 ten-byte items of BM_FullTidy. The names are fixed, so a repeated run
    // overwrites these files and the count stays 400.
    for (int i = 0; i < 400; ++i) std::ofstream(dir + "kept" + std::to_string(i)) << "0123456789";
    for (auto _ : state) {
        state.PauseTiming();
        makeOrphans(dir);
        state.ResumeTiming();
        for (const auto& de : fs::directory_iterator(dir))
            if (de.path().filename().string().rfind("orphan", 0) == 0) fs::remove(de.path());
    }
}

}  // namespace

// Repetitions(5) puts "/repeats:5" into the reported name, and main looks the medians up by that
// text; change the two together.
BENCHMARK(BM_CacheFind)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HashMapFind)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullTidy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListAndDelete)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    std::string tmpl = (fs::temp_directory_path() / "vorla-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the mutable data().
    if (!mkdtemp(tmpl.data())) return 1;
    g_profile = tmpl;
    platform::setProfileFolder(g_profile);
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* ref) {
        // A name that was not run, for example one filtered out on the command line, reads as 0
        // from the map; the check on b then avoids dividing by it. Medians of 300 and 100 print
        // 3.00.
        double a = reporter.ns[std::string(ours) + "/repeats:5_median"],
               b = reporter.ns[std::string(ref) + "/repeats:5_median"];
        if (b > 0) std::printf("median %s / %s: %.2f\n", ours, ref, a / b);
    };
    ratio("BM_CacheFind", "BM_HashMapFind");
    ratio("BM_FullTidy", "BM_ListAndDelete");
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, so leftovers do not
    // change the exit status.
    fs::remove_all(g_profile, ec);
    return 0;
}
