// GBK and UTF-8 decoding of 1 MB of page text: our table decoder against
// glibc iconv on the same bytes, with the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_util.h"
#include "platform/codepage.h"

namespace {

using vbench::gbkSampleText;
using vbench::utf8SampleText;

std::u16string iconvDecode(iconv_t cd, const std::string& in) {
    // One UTF-16 unit per input byte is always enough: a GBK pair gives one unit, and in UTF-8
    // three bytes give one and four bytes give a surrogate pair.
    std::u16string out(in.size(), u'\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(out.data());
    // iconv counts in bytes, two for each unit.
    size_t ol = out.size() * 2;
    // The call with null buffers puts the descriptor back in its initial state, as the callers
    // reuse one descriptor for many passes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    // ol now holds the unused bytes. With 10 units reserved and 8 bytes left, 10 - 4 = 6 units
    // remain.
    out.resize(out.size() - ol / 2);
    return out;
}

// Called after the timing loop, when iterations() is the final count; the library turns the total
// into bytes per second.
void record(benchmark::State& state, size_t bytes) { state.SetBytesProcessed(int64_t(state.iterations() * bytes)); }

void BM_GbkOurs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeCodePage(platform::kCpGbk, gbkSampleText()));
    record(state, gbkSampleText().size());
}

void BM_GbkIconv(benchmark::State& state) {
    // Opened once outside the loop, so the set-up is not timed. Naming the byte order, UTF-16LE,
    // keeps iconv from writing a byte order mark ahead of the text.
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    for (auto _ : state) benchmark::DoNotOptimize(iconvDecode(cd, gbkSampleText()));
    iconv_close(cd);
    record(state, gbkSampleText().size());
}

void BM_Utf8Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::decodeCodePage(platform::kCpUtf8, utf8SampleText()));
    record(state, utf8SampleText().size());
}

void BM_Utf8Iconv(benchmark::State& state) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) benchmark::DoNotOptimize(iconvDecode(cd, utf8SampleText()));
    iconv_close(cd);
    record(state, utf8SampleText().size());
}

}  // namespace

BENCHMARK(BM_GbkOurs)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_GbkIconv)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Utf8Ours)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Utf8Iconv)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// After the table, one timed pass of each gives the ratio line.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Returns the mean wall-clock seconds of ten calls, separate from the figures in the library's
    // table.
    auto timeIt = [](auto fn) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10;
    };
    iconv_t g = iconv_open("UTF-16LE", "CP936"), u = iconv_open("UTF-16LE", "UTF-8");
    double og = timeIt([] { benchmark::DoNotOptimize(platform::decodeCodePage(platform::kCpGbk, gbkSampleText())); });
    double ig = timeIt([&] { benchmark::DoNotOptimize(iconvDecode(g, gbkSampleText())); });
    double ou = timeIt([] { benchmark::DoNotOptimize(platform::decodeCodePage(platform::kCpUtf8, utf8SampleText())); });
    double iu = timeIt([&] { benchmark::DoNotOptimize(iconvDecode(u, utf8SampleText())); });
    iconv_close(g);
    iconv_close(u);
    // The text is 1 MB, so 1 / seconds is already MB/s: 0.002 s gives 500. Speed is the inverse of
    // time, which is why iconv's time is on top: 0.004 / 0.002 prints 2.00, and above 1 means ours
    // is faster.
    printf("GBK 1 MB:   ours %.1f MB/s, iconv %.1f MB/s, ratio ours/iconv speed %.2f\n", 1 / og, 1 / ig, ig / og);
    // The UTF-8 form is larger than 1 MB, because a two-byte Chinese character takes three bytes
    // there, so its real size goes into the speeds. It cancels out of the ratio.
    printf("UTF-8 %.1f MB: ours %.1f MB/s, iconv %.1f MB/s, ratio ours/iconv speed %.2f\n",
           utf8SampleText().size() / 1048576.0, utf8SampleText().size() / 1048576.0 / ou,
           utf8SampleText().size() / 1048576.0 / iu, iu / ou);
    return 0;
}
