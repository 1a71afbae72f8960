// Inputs and reporting shared by the benchmark programs.
//
// Sample texts are built once, deterministically, before any timing starts;
// TimeCollector keeps each benchmark's adjusted real time so a program can
// print its ratio against the reference it ran beside.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/records.h"

namespace vbench {

// 1 MB of mostly two-byte Chinese (only defined GBK pairs, so a reference
// converter takes all of it) with ASCII markup between.
inline const std::string& gbkSampleText() {
    static const std::string text = [] {
        std::string s;
        std::mt19937 rng(7);
        while (s.size() < (1u << 20)) {
            if (rng() % 4 == 0) {
                s += "<p class=\"x\">";
            } else {
                uint8_t lead = uint8_t(0xB0 + rng() % 0x40), trail = uint8_t(0xA1 + rng() % 0x5E);
                if (platform::gbkDecodePair(lead, trail) == u'\uFFFD') continue;
                s += char(lead);
                s += char(trail);
            }
        }
        return s;
    }();
    return text;
}

// The same text as UTF-8.
inline const std::string& utf8SampleText() {
    static const std::string text =
        platform::encodeCodePage(platform::kCpUtf8, platform::decodeCodePage(platform::kCpGbk, gbkSampleText()));
    return text;
}

// A gzip member of the text made by zlib (level 6), the reference encoder.
inline ByteBuffer gzipCompress(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    ByteBuffer b(out.data(), int(z.total_out));
    deflateEnd(&z);
    return b;
}

// Console output as usual, plus each run's adjusted real time by name.
struct TimeCollector : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// This thread's CPU time in seconds: the machine may be shared, and both
// sides of a comparison are measured alike.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The median CPU time of `runs` runs of fn, after one run to warm up.
template <class F>
double medianCpuSeconds(F fn, int runs) {
    fn();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t0 = cpuSeconds();
        benchmark::DoNotOptimize(fn());
        times.push_back(cpuSeconds() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace vbench
