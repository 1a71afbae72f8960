// Drawing benchmarks: a 480x640 screenful of mixed Latin and Chinese text
// with images (frames per second), and decoding a large animated GIF with
// our decoder against giflib on the same bytes (ratio giflib / ours, above
// 1.0 means ours is faster). The GIF and the images are made at start-up
// with ImageMagick.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/gif_decoder.h"
#include "render/image.h"

namespace {

std::vector<uint8_t> magick(const std::string& args, const std::string& name) {
    std::string out = "/tmp/vorla-bench-" + name;
    if (std::system(("convert " + args + " " + out + " 2>/dev/null").c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& bigGif() {
    // Four 800x800 frames of smooth noise, 256 colours: realistic LZW work.
    static std::vector<uint8_t> g =
        magick("-size 800x800 plasma:fractal -seed 11 \\( +clone -rotate 90 \\) \\( +clone -flip \\) \\( +clone -flop \\) "
               "-colors 256 -delay 10",
               "big.gif");
    return g;
}

struct Mem {
    const uint8_t* d;
    size_t n, pos;
};
int readMem(GifFileType* g, GifByteType* buf, int len) {
    auto* m = static_cast<Mem*>(g->UserData);
    size_t k = std::min(size_t(len), m->n - m->pos);
    std::memcpy(buf, m->d + m->pos, k);
    m->pos += k;
    return int(k);
}

void BM_GifOurs(benchmark::State& st) {
    const auto& g = bigGif();
    if (g.empty()) return st.SkipWithError("ImageMagick did not make the GIF");
    MGifDecoder::Frame f;
    int64_t pixels = 0;
    for (auto _ : st) {
        MGifDecoder dec;
        dec.open(g.data(), g.size());
        while (dec.parseBlocks(f) == MGifDecoder::GotFrame) pixels += int64_t(f.width) * f.height;
        benchmark::DoNotOptimize(f.pixels.data());
    }
    st.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GifOurs)->Unit(benchmark::kMillisecond);

void BM_GifGiflib(benchmark::State& st) {
    const auto& g = bigGif();
    if (g.empty()) return st.SkipWithError("ImageMagick did not make the GIF");
    int64_t pixels = 0;
    for (auto _ : st) {
        Mem m{g.data(), g.size(), 0};
        int err;
        GifFileType* gif = DGifOpen(&m, readMem, &err);
        DGifSlurp(gif);
        for (int i = 0; i < gif->ImageCount; ++i)
            pixels += int64_t(gif->SavedImages[i].ImageDesc.Width) * gif->SavedImages[i].ImageDesc.Height;
        DGifCloseFile(gif, &err);
    }
    st.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GifGiflib)->Unit(benchmark::kMillisecond);

// One frame of a text page: background, 36 lines of mixed text at three
// sizes, a title bar and four images.
void BM_ScreenFrame(benchmark::State& st) {
    static auto png = MImage::create(magick("-size 120x90 gradient:orange-purple -depth 8", "p.png"));
    static auto jpg = MImage::create(magick("-size 160x120 plasma:fractal -seed 3", "p.jpg"));
    static auto gif = MImage::create(magick("-size 100x80 gradient:red-blue -colors 64", "p.gif"));
    MDrawer d(RECT{0, 0, 480, 640});
    MBrush bg, bar;
    bg.setSolidColor(0x00FFFFFF);  // 0xFFFFFFFF would be "no colour"
    bar.setGradient(0x3060C0, 0x102040, true);
    const char16_t* lines[] = {u"新闻 News: 今日头条，天气晴朗，气温二十五度。", u"The quick brown fox jumps over the lazy dog 123",
                               u"手机浏览器 WAP 2.0 页面，支持 GBK 编码与中文排版。", u"Links: http://example.com/a/b/c.html?x=1"};
    MFont* fonts[] = {MFontCache::getFont(14, 0), MFontCache::getFont(16, 0), MFontCache::getFont(20, FONT_BOLD)};
    int64_t chars = 0;
    for (auto _ : st) {
        d.fillBackground(&bg);
        d.fillWithBrush(RECT{0, 0, 480, 40}, &bar);
        int y = 44;
        for (int i = 0; y < 640 - 20; ++i) {
            MFont* f = fonts[i % 3];
            d.setFont(f);
            d.setTextColor(i % 5 == 3 ? 0xFF0000CC : 0xFF202020);
            const char16_t* t = lines[i % 4];
            int n = int(std::char_traits<char16_t>::length(t));
            d.drawTextLen(t, n, RECT{4, y, 476, y + f->getSize()}, 0);
            chars += n;
            y += f->getSize() + 2;
            if (i % 9 == 4) {
                d.drawStretchedImage(i % 2 ? png.get() : jpg.get(), 300, y - 60, 160, 60, 0, 0, -1, -1, 255);
                d.drawStretchedImage(gif.get(), 10, y - 40, -1, -1, 0, 0, -1, -1, 255);
            }
        }
        benchmark::DoNotOptimize(d.getSurface()->pixels());
    }
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenFrame)->Unit(benchmark::kMillisecond);

// Layout-style measuring of mixed text.
void BM_MeasureText(benchmark::State& st) {
    MFont* f = MFontCache::getFont(16, 0);
    std::u16string text;
    for (int i = 0; i < 200; ++i) text += u"中文，标点。Latin words and 1234 ";
    int64_t chars = 0;
    for (auto _ : st) {
        int pos = 0, n = int(text.size());
        while (pos < n) {
            int w = 300;
            int k = f->getTextFit(&w, text.c_str() + pos, n - pos, true);
            pos += k > 0 ? k : 1;
        }
        chars += n;
    }
    st.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIter;
    std::map<std::string, double> counter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.iterations > 0) perIter[r.benchmark_name()] = r.GetAdjustedRealTime();
            auto it = r.counters.find("fps");
            if (it != r.counters.end()) counter["fps"] = it->second;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    if (rep.perIter.count("BM_GifOurs") && rep.perIter.count("BM_GifGiflib") && rep.perIter["BM_GifOurs"] > 0)
        std::printf("GIF decode ratio (giflib time / our time): %.2f\n",
                    rep.perIter["BM_GifGiflib"] / rep.perIter["BM_GifOurs"]);
    if (rep.counter.count("fps")) std::printf("480x640 text+images screen: %.1f frames per second\n", rep.counter["fps"]);
    benchmark::Shutdown();
    return 0;
}
