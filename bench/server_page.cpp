// Server pages: building pages from the service's rendered-page streams,
// and painting frames of a flick over a server page.
//
// The streams come from tests/peers/server_page_stream.py (the generator the
// tests use): about 1 MB of text as a gzip body, and positioned pages of
// 2000 and 5000 items. Building is measured in MB/s of the page's plain
// bytes against zlib inflating the same gzip bytes in the same run (for the
// positioned page, a gzip member of its stream made by zlib), so the figure
// says how far building is from merely unpacking. Frames: a 480x800 view
// moved 23 px per frame over the 5000-item page, painted through the tile
// grid against painting every region directly; tiled should take at most
// half the direct median. Each prints the median of five runs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/stream.h"
#include "view/part_zv6_view_engine.h"

namespace {

std::vector<uint8_t> generate(const std::string& name) {
    const std::string out = "/tmp/vorla_bench_" + name + "_" + std::to_string(getpid()) + ".bin";
    const std::string cmd =
        "python3 " VORLA_SOURCE_DIR "/tests/peers/server_page_stream.py " + name + " " + out + " > /dev/null";
    std::vector<uint8_t> bytes;
    if (std::system(cmd.c_str()) != 0) return bytes;
    std::ifstream f(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    std::remove(out.c_str());
    return bytes;
}

const std::vector<uint8_t>& stream(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, generate(name)).first;
    return it->second;
}

// The gzip body of a text page record: past code, count, name, length and
// picture count.
std::vector<uint8_t> textBody(const std::vector<uint8_t>& s) {
    if (s.size() < 22) return {};
    const size_t len = size_t(s[14]) << 24 | size_t(s[15]) << 16 | size_t(s[16]) << 8 | s[17];
    if (22 + len > s.size()) return {};
    return std::vector<uint8_t>(s.begin() + 22, s.begin() + 22 + long(len));
}

const std::vector<uint8_t>& gzipOf(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::vector<uint8_t> gz;
    if (name == "bench_text") {
        gz = textBody(stream(name));
    } else {
        const ByteBuffer b = vbench::gzipCompress(std::string(stream(name).begin(), stream(name).end()));
        gz.assign(b.data(), b.data() + b.size());
    }
    return cache.emplace(name, gz).first->second;
}

size_t zlibInflate(const std::vector<uint8_t>& gz) {
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = uInt(gz.size());
    static uint8_t out[65536];
    size_t total = 0;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int r = inflate(&z, Z_NO_FLUSH);
        total += sizeof out - z.avail_out;
        if (r != Z_OK) break;
    }
    inflateEnd(&z);
    return total;
}

MZVPage* build(const std::vector<uint8_t>& bytes, int width) {
    auto* page = new MZVPage(RECT{0, 0, width, 800});
    MTypeSet ts;
    ts.begin(page, MFontCache::getFont(16, 0), width, 2);
    MServerPageReader reader(&ts);
    MByteArrayStream in(bytes.data(), int(bytes.size()), true);
    reader.buildServerPage(in);
    ts.finishPage();
    page->layoutHeight(true);
    return page;
}

void BM_Build(benchmark::State& st, const char* name) {
    const std::vector<uint8_t>& bytes = stream(name);
    if (bytes.empty()) return st.SkipWithError("the stream generator did not run");
    const size_t plain = zlibInflate(gzipOf(name));
    for (auto _ : st) {
        MZVPage* p = build(bytes, 480);
        benchmark::DoNotOptimize(p->regionCount());
        p->release();
    }
    st.SetBytesProcessed(int64_t(st.iterations() * plain));
}

void BM_Zlib(benchmark::State& st, const char* name) {
    const std::vector<uint8_t>& gz = gzipOf(name);
    if (gz.empty()) return st.SkipWithError("the stream generator did not run");
    size_t plain = 0;
    for (auto _ : st) benchmark::DoNotOptimize(plain = zlibInflate(gz));
    st.SetBytesProcessed(int64_t(st.iterations() * plain));
}

struct Source : IViewPageSource {
    MZVPage* page = nullptr;
    MZVPage* currentPage() override { return page; }
    MZoneListener* pageSink() override { return nullptr; }
};

struct Engine : MPartZV6ViewEngine {
    ~Engine() override = default;
    void paintDirect(MDrawer* d) { MZV6ViewEngineEx::drawPageContent(d, page_); }
};

void BM_FlickFrame(benchmark::State& st) {
    const bool tiled = st.range(0) != 0;
    const std::vector<uint8_t>& bytes = stream("bench_regions");
    if (bytes.empty()) return st.SkipWithError("the stream generator did not run");
    Source src;
    src.page = build(bytes, 480);
    src.page->serverFormat = 1;
    static Engine* e = new Engine;  // engines live as long as the process
    e->setPage(&src);
    RECT r{0, 0, 480, 800};
    e->MZoneView::setRect(&r, 1);
    MDrawer d(r);
    const int max = src.page->getMaxScrollY();
    if (max <= 0 || src.page->regionCount() < 5000) return st.SkipWithError("the page is not as generated");
    int y = 0;
    for (auto _ : st) {
        y += 23;
        if (y > max) y = 0;
        e->setScrollTop(y);
        if (tiled)
            e->drawPageContent(&d, src.page);
        else
            e->paintDirect(&d);
        benchmark::DoNotOptimize(d.getSurface()->pixels());
    }
    e->setPage(nullptr);
    src.page->release();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Build, text_1mb_gzip, "bench_text")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Zlib, text_1mb_gzip, "bench_text")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Build, items_2000, "bench_items")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Zlib, items_2000, "bench_items")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FlickFrame)
    ->ArgName("tiled")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
