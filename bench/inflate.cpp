// Inflate throughput: our gzip stream against zlib's inflate on the same
// 10 MB gzip body held in memory, with the speed ratio printed at the end.
// Both sides check the member's CRC-32: zlib's inflate does it itself, and
// ours is checked here with zlib's crc32 over what our stream delivered.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "support/gzip_stream.h"

namespace {

const std::string& plainBody() {
    static const std::string body = [] {
        static const char* words[] = {
            "<div class=\"item\">", "</div>\n", "news ", "\xe4\xb8\xad\xe6\x96\x87 ", "<a href=\"/x?id=", "\">", "</a>",
            "2026-12-12 ",          "the ",     "page "};
        std::mt19937 rng(1);
        std::string s;
        while (s.size() < 10 * 1024 * 1024) {
            s += words[rng() % 10];
            if (rng() % 8 == 0) s += std::to_string(rng() % 100000);
        }
        return s;
    }();
    return body;
}

const ByteBuffer& gzipBody() {
    static const ByteBuffer gz = vbench::gzipCompress(plainBody());
    return gz;
}

// The CRC-32 the member's trailer gives (little-endian, before the size).
uint32_t trailerCrc() {
    const uint8_t* t = gzipBody().data() + gzipBody().size() - 8;
    return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
}

// The size delivered, or 0 when the CRC-32 does not match.
size_t inflateOurs() {
    MGzipStream s(new MBufferInputStream(gzipBody()));
    s.enable(true);
    static uint8_t out[65536];
    size_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int n; (n = s.read(out, sizeof out)) > 0;) {
        crc = crc32(crc, out, uInt(n));
        total += size_t(n);
    }
    return uint32_t(crc) == trailerCrc() ? total : 0;
}

size_t inflateZlib() {
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = const_cast<Bytef*>(gzipBody().data());
    z.avail_in = uInt(gzipBody().size());
    static uint8_t out[65536];
    size_t total = 0;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        int r = inflate(&z, Z_NO_FLUSH);
        total += sizeof out - z.avail_out;
        if (r == Z_STREAM_END) break;
        if (r != Z_OK) {
            total = 0;  // a CRC-32 that does not match fails here
            break;
        }
    }
    inflateEnd(&z);
    return total;
}

void BM_InflateOurs(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inflateOurs());
    state.SetBytesProcessed(int64_t(state.iterations() * plainBody().size()));
}

void BM_InflateZlib(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(inflateZlib());
    state.SetBytesProcessed(int64_t(state.iterations() * plainBody().size()));
}

}  // namespace

BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gzipBody();  // built before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (inflateOurs() != plainBody().size() || inflateZlib() != plainBody().size()) {
        std::printf("inflate: output size or CRC-32 mismatch\n");
        return 1;
    }
    auto timeIt = [](auto fn) {
        fn();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(fn());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10;
    };
    double ours = timeIt(inflateOurs), zlib = timeIt(inflateZlib);
    double mb = plainBody().size() / 1048576.0;
    std::printf("inflate %.0f MB (%d bytes gzip): ours %.0f MB/s, zlib %.0f MB/s, ratio ours/zlib speed %.2f\n", mb,
                gzipBody().size(), mb / ours, mb / zlib, zlib / ours);
    return 0;
}
