// Writing a 100 KB record as 25 registry values of 4024 bytes: inside one
// RegistryBatch (one transaction, one flush) against the same writes one
// transaction each, on a real database file in a temporary folder.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

// Writes the same set of values with and without a batch object around them, first under the
// benchmark library and then in a plain timed loop. The printed ratio comes from that second loop
// alone, so command-line filters do not affect it. Both ways share one key and the same value
// names, so later writes replace values instead of adding more.
std::vector<uint8_t> g_chunk(4024, 0x5A);

void writeRecord(platform::RegistryKey& k, bool batched) {
    auto write = [&] {
        for (int i = 0; i < 25; ++i)
            k.setValue(CString::formatted(u"HIS:%d", i), platform::kRegBinary, g_chunk.data(),
                       uint32_t(g_chunk.size()));
    };
    if (batched) {
        // b lives until the closing brace, so all 25 setValue calls fall within its lifetime; it
        // must be declared before write() runs.
        platform::RegistryBatch b;
        write();
    } else {
        write();
    }
}

void BM_RecordBatched(benchmark::State& state) {
    platform::RegistryKey k;
    k.create(platform::RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB");
    for (auto _ : state) writeRecord(k, true);
}

void BM_RecordUnbatched(benchmark::State& state) {
    platform::RegistryKey k;
    k.create(platform::RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB");
    for (auto _ : state) writeRecord(k, false);
}

}  // namespace

BENCHMARK(BM_RecordBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordUnbatched)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/vorla-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    platform::registryOpen(dir + "/registry.db");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    platform::RegistryKey k;
    k.create(platform::RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB");
    // Seconds for 100 whole records, which is 2500 setValue calls either way; the printed
    // milliseconds are for all 100, not for one.
    auto timeIt = [&](bool batched) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) writeRecord(k, batched);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double b = timeIt(true), u = timeIt(false);
    printf("100 writes of a 100 KB record: batched %.1f ms, one transaction per value %.1f ms, ratio %.2f\n", b * 1000,
           u * 1000, u / b);
    platform::registryClose();
    // FTW_DEPTH visits a folder's contents before the folder, as remove() fails on one that is not
    // empty. FTW_PHYS keeps the walk from following symbolic links out of the folder.
    nftw(
        dir.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
    return 0;
}
