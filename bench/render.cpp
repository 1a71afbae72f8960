// Drawing benchmarks: a 480x640 screenful of mixed Latin and Chinese text
// with images (frames per second of wall time, the median of single
// frames), decoding a large animated GIF with our decoder against giflib on
// the same bytes (ratio giflib / ours, above 1.0 means ours is faster),
// measuring text with CJK punctuation, kana and Cyrillic against plain
// ideographs, and drawing text from several threads at once against one.
// The GIF and the images are made at start-up with ImageMagick in a folder
// of this run's own, removed at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/gif_decoder.h"
#include "render/image.h"

namespace {

// This run's folder for ImageMagick's files.
const std::string& workDir() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "vorla-bench-XXXXXX").string();
        return mkdtemp(t.data()) ? t : std::string();
    }();
    return dir;
}

std::vector<uint8_t> magick(const std::string& args, const std::string& name) {
    if (workDir().empty()) return {};
    std::string out = workDir() + "/" + name;
    if (std::system(("convert " + args + " " + out + " 2>/dev/null").c_str()) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& bigGif() {
    // Four 800x800 frames of smooth noise, 256 colours: realistic LZW work.
    static std::vector<uint8_t> g = magick(
        "-size 800x800 plasma:fractal -seed 11 \\( +clone -rotate 90 \\) \\( +clone -flip \\) \\( +clone -flop \\) "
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
struct Screen {
    std::unique_ptr<MImage> png = MImage::create(magick("-size 120x90 gradient:orange-purple -depth 8", "p.png"));
    std::unique_ptr<MImage> jpg = MImage::create(magick("-size 160x120 plasma:fractal -seed 3", "p.jpg"));
    std::unique_ptr<MImage> gif = MImage::create(magick("-size 100x80 gradient:red-blue -colors 64", "p.gif"));
    MDrawer d{RECT{0, 0, 480, 640}};
    MBrush bg, bar;
    MFont* fonts[3] = {MFontCache::getFont(14, 0), MFontCache::getFont(16, 0), MFontCache::getFont(20, FONT_BOLD)};
    Screen() {
        bg.setSolidColor(0x00FFFFFF);  // 0xFFFFFFFF would be "no colour"
        bar.setGradient(0x3060C0, 0x102040, true);
    }
    // Draws one frame; the number of characters drawn.
    int64_t frame() {
        static const char16_t* lines[] = {
            u"新闻 News: 今日头条，天气晴朗，气温二十五度。", u"The quick brown fox jumps over the lazy dog 123",
            u"手机浏览器 WAP 2.0 页面，支持 GBK 编码与中文排版。", u"Links: http://example.com/a/b/c.html?x=1"};
        int64_t chars = 0;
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
        return chars;
    }
};

Screen& screen() {
    static Screen s;
    return s;
}

void BM_ScreenFrame(benchmark::State& st) {
    Screen& s = screen();
    int64_t chars = 0;
    for (auto _ : st) chars += s.frame();
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
    st.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Measuring: text of plain ideographs (one multiplication each) against
// text where every other character is CJK punctuation, kana or Cyrillic,
// which go through the face's advances.
const std::u16string& plainText() {
    static std::u16string t = [] {
        std::u16string s;
        for (int i = 0; i < 8000; ++i) s += char16_t(0x4E00 + (i * 37) % 0x51A5);
        return s;
    }();
    return t;
}
const std::u16string& mixedText() {
    static std::u16string t = [] {
        const std::u16string others = u"，。“”、：！？「」あいうえおかきくけこアイウエオПриветмир";
        std::u16string s;
        for (int i = 0; i < 8000; ++i)
            s += i % 2 ? others[size_t(i / 2) % others.size()] : char16_t(0x4E00 + (i * 37) % 0x51A5);
        return s;
    }();
    return t;
}
void BM_MeasureWidth(benchmark::State& st, const std::u16string& (*text)()) {
    MFont* f = MFontCache::getFont(16, 0);
    const std::u16string& t = text();
    for (auto _ : st) {
        SIZE sz;
        f->getStringWidth(&sz, t.c_str(), int(t.size()));
        benchmark::DoNotOptimize(sz);
    }
    st.counters["chars/s"] =
        benchmark::Counter(double(t.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_MeasureWidth, PlainIdeographs, plainText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeasureWidth, PunctuationKanaCyrillic, mixedText)->Unit(benchmark::kMicrosecond);

// Text drawn by one thread, then by four at once, each into its own surface
// with its own font: how far drawing runs in parallel.
void BM_DrawTextThreads(benchmark::State& st) {
    MDrawer d(RECT{0, 0, 240, 320});
    MFont* f = MFontCache::getFont(15, 0x100);
    d.setFont(f);
    d.setTextColor(0xFF202020);
    const std::u16string& t = mixedText();
    int64_t chars = 0;
    for (auto _ : st) {
        for (int y = 0; y < 320; y += 16) {
            d.drawTextLen(t.c_str() + y, 24, RECT{0, y, 240, y + 16}, 0);
            chars += 24;
        }
        benchmark::DoNotOptimize(d.getSurface()->pixels());
    }
    st.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawTextThreads)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Lines of common characters, each with one rare character from a range far
// larger than the glyph cache at this size: the common glyphs should stay
// cached while rare ones come and go.
void BM_DrawWithRareGlyphs(benchmark::State& st) {
    MDrawer d(RECT{0, 0, 480, 64});
    MFont* f = MFontCache::getFont(48, 0x200);
    d.setFont(f);
    d.setTextColor(0xFF202020);
    std::u16string line = u"常用的字和 Latin text 今天天气很好";
    const size_t rareAt = line.size();
    line += u'X';
    int64_t chars = 0;
    int rare = 0;
    for (auto _ : st) {
        line[rareAt] = char16_t(0x4E00 + (rare++ * 7919) % 0x51A5);
        d.drawTextLen(line.c_str(), int(line.size()), RECT{0, 0, 2000, 64}, 0);
        chars += int64_t(line.size());
    }
    st.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawWithRareGlyphs)->Unit(benchmark::kMicrosecond);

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
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions, the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.str();
            if (r.iterations > 0) perIter[name] = r.GetAdjustedRealTime();
            auto it = r.counters.find("chars/s");
            if (it != r.counters.end()) rate[name] = it->second;
        }
    }
};

// Wall time of single frames, the median of 31.
double medianFrameSeconds() {
    Screen& s = screen();
    s.frame();
    std::vector<double> t;
    for (int i = 0; i < 31; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        s.frame();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    if (rep.perIter.count("BM_GifOurs") && rep.perIter.count("BM_GifGiflib") && rep.perIter["BM_GifOurs"] > 0)
        std::printf("GIF decode ratio (giflib time / our time): %.2f\n",
                    rep.perIter["BM_GifGiflib"] / rep.perIter["BM_GifOurs"]);
    double frame = medianFrameSeconds();
    std::printf("480x640 text+images screen: %.1f frames per second (wall time, median of 31 frames: %.2f ms)\n",
                1.0 / frame, frame * 1e3);
    const char *plain = "BM_MeasureWidth/PlainIdeographs", *mixed = "BM_MeasureWidth/PunctuationKanaCyrillic";
    if (rep.rate.count(plain) && rep.rate.count(mixed))
        std::printf(
            "Measuring: %.0f M chars/s with punctuation, kana and Cyrillic, %.0f M chars/s plain ideographs "
            "(ratio %.2f)\n",
            rep.rate[mixed] / 1e6, rep.rate[plain] / 1e6, rep.rate[mixed] / rep.rate[plain]);
    const char *one = "BM_DrawTextThreads/real_time/threads:1", *four = "BM_DrawTextThreads/real_time/threads:4";
    if (rep.rate.count(one) && rep.rate.count(four))
        std::printf("Drawing text: %.1f M chars/s on four threads against %.1f M on one (speed-up %.2f)\n",
                    rep.rate[four] / 1e6, rep.rate[one] / 1e6, rep.rate[four] / rep.rate[one]);
    benchmark::Shutdown();
    if (!workDir().empty()) std::filesystem::remove_all(workDir());
    return 0;
}
