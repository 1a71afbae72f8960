// Record store writes: a 100 KB record (25 chunk values) rewritten 100 times
// into a real SQLite registry, as the history list is on every change. The
// store writes a record in one registry transaction; the reference writes the
// same chunk values one transaction each. Prints reference time / store time.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/reg_data_store.h"

namespace {

// Times two ways of putting the same bytes into one temporary registry: through the record store,
// and value by value straight through a registry key. Both repeat the write kWrites times per
// benchmark iteration, so their times divide directly into the printed ratio. The registry has to
// be open before the benchmarks run, because each opens its store or key at its start.
constexpr int kRecord = 100000;
constexpr int kWrites = 100;

std::vector<uint8_t> record() {
    std::vector<uint8_t> v(kRecord);
    // A fixed pattern that wraps at 256: byte 20 is 260 - 256 = 4.
    for (int i = 0; i < kRecord; ++i) v[size_t(i)] = uint8_t(i * 13);
    return v;
}

void BM_StoreWrite(benchmark::State& state) {
    MRegDataStore store;
    store.open(CString(u"Software\\DU_VUZ\\DB"));
    const auto data = record();
    for (auto _ : state)
        for (int i = 0; i < kWrites; ++i) benchmark::DoNotOptimize(store.write(CString(u"his2"), data.data(), kRecord));
}

// Cuts the record as the store's constants say and writes each piece with its own setBinary call.
// It uses a separate key, so it does not touch the store's values.
void BM_ValuePerTransaction(benchmark::State& state) {
    MRegKey key;
    key.create(CString(u"Software\\DU_VUZ\\REF"));
    const auto data = record();
    std::vector<uint8_t> value;
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            for (int c = 0; c * MRegDataStore::kChunk < kRecord; ++c) {
                // The last piece may be shorter than kChunk; min keeps the copy within the record.
                const int len = std::min(MRegDataStore::kChunk, kRecord - c * MRegDataStore::kChunk);
                // Zeros take the place of a header, so that each value has room for kHeader bytes
                // besides its data. assign also drops the previous piece while keeping the
                // buffer's memory.
                value.assign(size_t(MRegDataStore::kHeader), 0);
                value.insert(value.end(), data.begin() + c * MRegDataStore::kChunk,
                             data.begin() + c * MRegDataStore::kChunk + len);
                benchmark::DoNotOptimize(
                    key.setBinary(CString::formatted(u"his2:%d", c), value.data(), int(value.size())));
            }
        }
    }
}

BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValuePerTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vorla-bench-reg-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir(tmpl);
    platform::registryOpen((dir / "registry.db").string());
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filter on the command line can leave either one out; without this test
    // operator[] would add a zero and the ratio would mean nothing.
    if (reporter.ns.count("BM_StoreWrite") && reporter.ns.count("BM_ValuePerTransaction"))
        std::printf("ratio value-per-transaction / store (one transaction per record): %.1fx\n",
                    reporter.ns["BM_ValuePerTransaction"] / reporter.ns["BM_StoreWrite"]);
    benchmark::Shutdown();
    platform::registryClose();
    std::filesystem::remove_all(dir);
    return 0;
}
