// Debug log writes: 10^5 short lines, as a decoder logging every malformed
// byte of a large page writes them, into MLog and into the reference, a plain
// newest-first string that inserts each line at its front and cuts at 32768
// characters to 16384. Prints reference time / MLog time.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/log.h"

namespace {

constexpr int kLines = 100000;

// Formatted once, so both sides time only the log itself.
const std::vector<std::u16string>& lines() {
    static const std::vector<std::u16string> all = [] {
        std::vector<std::u16string> v;
        for (int i = 0; i < kLines; ++i) {
            std::u16string s;
            platform::formatWide(s, u"[MStreamDecoder::decode] bad byte %2.2x at %d\n", {i & 0xff, i});
            v.push_back(std::move(s));
        }
        return v;
    }();
    return all;
}

void BM_MLog(benchmark::State& state) {
    for (auto _ : state) {
        MLog log;
        for (const auto& l : lines()) log.append(l);
        benchmark::DoNotOptimize(log.length());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_FrontInsertString(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string text;
        for (const auto& l : lines()) {
            text.insert(0, l);
            if (text.size() > size_t(MLog::kLimit)) text.resize(size_t(MLog::kKeep));
        }
        benchmark::DoNotOptimize(text.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_MLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontInsertString)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ns.count("BM_MLog") && reporter.ns.count("BM_FrontInsertString"))
        std::printf("ratio front-insert string / MLog: %.1fx\n",
                    reporter.ns["BM_FrontInsertString"] / reporter.ns["BM_MLog"]);
    benchmark::Shutdown();
    return 0;
}
