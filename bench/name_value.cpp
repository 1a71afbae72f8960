// Name lookups in a NameValueList (a linear scan, as tag attributes, header
// sets and WML variables are searched) against std::unordered_map over the
// same pairs, measured in the same run; prints the ratio (ours / reference).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/name_value.h"

namespace {

constexpr int kPairs = 24;  // a large attribute or header set

std::vector<CString> names() {
    std::vector<CString> v;
    for (int i = 0; i < kPairs; ++i) v.push_back(CString::formatted(u"attribute-name-%d", i));
    return v;
}

void BM_NameValueList(benchmark::State& state) {
    std::vector<CString> keys = names();
    NameValueList list;
    for (const CString& k : keys) list.add(k, u"value");
    for (auto _ : state)
        for (const CString& k : keys) benchmark::DoNotOptimize(list.get(k));
}

void BM_UnorderedMap(benchmark::State& state) {
    std::vector<CString> keys = names();
    std::unordered_map<std::u16string, CString> map;
    for (const CString& k : keys) map.emplace(k.str(), u"value");
    for (auto _ : state)
        for (const CString& k : keys) benchmark::DoNotOptimize(map.find(k.str()));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_NameValueList);
BENCHMARK(BM_UnorderedMap);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.times["BM_NameValueList"], ref = reporter.times["BM_UnorderedMap"];
    if (ref > 0) std::printf("ratio name-value lookup / unordered_map: %.2f\n", ours / ref);
    benchmark::Shutdown();
    return 0;
}
