// Stream decoding of 1 MB of page text against glibc iconv converting the
// same bytes in one call. Our GBK and UTF-8 readers run over a memory stream
// three ways: one character per read() through the IReader interface (a
// virtual call each, as a reader of any IReader pays), one character per
// read() on the decoding reader's own type (the call is inlined), and runs of
// characters through readMany(); UTF-8 also runs over a gzip stream. Every
// speed ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "bench/bench_util.h"
#include "support/gzip_stream.h"
#include "support/text_decoder.h"

namespace {

using vbench::gbkSampleText;
using vbench::utf8SampleText;

const ByteBuffer& utf8Gzip() {
    static const ByteBuffer gz = vbench::gzipCompress(utf8SampleText());
    return gz;
}

std::u16string& sink() {
    static std::u16string s;
    return s;
}

// Into a buffer sized beforehand, as iconv is given one.
template <class R>
size_t readAll(R& r) {
    std::u16string& out = sink();
    if (out.size() < (2u << 20)) out.resize(2u << 20);
    char16_t* p = out.data();
    char16_t* const end = p + out.size();
    for (int c; p < end && (c = r.read()) >= 0;) *p++ = char16_t(c);
    return size_t(p - out.data());
}

// The same through readMany, as a reader of long runs would take it.
size_t readAllMany(IReader& r) {
    std::u16string& out = sink();
    if (out.size() < (2u << 20)) out.resize(2u << 20);
    size_t n = 0;
    for (int k; n < out.size() && (k = r.readMany(out.data() + n, int(out.size() - n))) > 0;) n += size_t(k);
    return n;
}

enum class Mode { Virtual, Inline, Many };

size_t ours(const char16_t* charset, const std::string& bytes, Mode mode) {
    // A view of the text, so no run copies it first.
    struct View : MInputStream {
        const std::string& b;
        size_t pos = 0;
        explicit View(const std::string& s) : b(s) {}
        int read(uint8_t* buf, int n) override {
            size_t left = b.size() - pos;
            if (!left) return kStreamEnd;
            size_t k = size_t(n) < left ? size_t(n) : left;
            std::memcpy(buf, b.data() + pos, k);
            pos += k;
            return int(k);
        }
    } view(bytes);
    auto reader = MStreamDecoderRader::createReader(&view, charset);
    switch (mode) {
    case Mode::Virtual: return readAll<IReader>(*reader);
    case Mode::Inline: return readAll(*reader);
    default: return readAllMany(*reader);
    }
}

size_t oursGzip() {
    MGzipStream gz(new MBufferInputStream(utf8Gzip()));
    gz.enable(true);
    auto reader = MStreamDecoderRader::createReader(&gz, u"utf-8");
    return readAll(*reader);
}

size_t viaIconv(const char* from, const std::string& in) {
    static iconv_t gbk = iconv_open("UTF-16LE", "CP936"), utf8 = iconv_open("UTF-16LE", "UTF-8");
    iconv_t cd = std::string(from) == "CP936" ? gbk : utf8;
    std::u16string& out = sink();
    if (out.size() < in.size()) out.resize(in.size());
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = reinterpret_cast<char*>(out.data());
    size_t ol = in.size() * 2;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t room = ol;
    iconv(cd, &ip, &il, &op, &ol);
    return (room - ol) / 2;
}

void bytes(benchmark::State& state, size_t n) { state.SetBytesProcessed(int64_t(state.iterations() * n)); }

// One text through our reader in the given mode.
void BM_Reader(benchmark::State& state, const char16_t* charset, const std::string& (*text)(), Mode mode) {
    for (auto _ : state) benchmark::DoNotOptimize(ours(charset, text(), mode));
    bytes(state, text().size());
}
void BM_Iconv(benchmark::State& state, const char* from, const std::string& (*text)()) {
    for (auto _ : state) benchmark::DoNotOptimize(viaIconv(from, text()));
    bytes(state, text().size());
}
void BM_Utf8ReaderOverGzip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(oursGzip());
    bytes(state, utf8SampleText().size());
}

// The median of several runs of fn, in seconds.
template <class F>
double timeIt(F fn) {
    return vbench::medianCpuSeconds(fn, 15);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Reader, GbkViaIReader, u"gbk", gbkSampleText, Mode::Virtual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, GbkInline, u"gbk", gbkSampleText, Mode::Inline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, GbkMany, u"gbk", gbkSampleText, Mode::Many)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iconv, Gbk, "CP936", gbkSampleText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, Utf8ViaIReader, u"utf-8", utf8SampleText, Mode::Virtual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, Utf8Inline, u"utf-8", utf8SampleText, Mode::Inline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reader, Utf8Many, u"utf-8", utf8SampleText, Mode::Many)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iconv, Utf8, "UTF-8", utf8SampleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ReaderOverGzip)->Unit(benchmark::kMillisecond);
// A GBK page labelled UTF-8: nearly every byte is malformed.
BENCHMARK_CAPTURE(BM_Reader, GbkLabelledUtf8, u"utf-8", gbkSampleText, Mode::Inline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    utf8Gzip();  // the inputs are built before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Mode m : {Mode::Virtual, Mode::Inline, Mode::Many}) {
        if (ours(u"gbk", gbkSampleText(), m) != viaIconv("CP936", gbkSampleText()) ||
            ours(u"utf-8", utf8SampleText(), m) != viaIconv("UTF-8", utf8SampleText())) {
            std::printf("text decoder: output length differs from iconv\n");
            return 1;
        }
    }
    struct Row {
        const char* name;
        const char16_t* charset;
        const std::string& text;
        const char* iconvName;
    } rows[] = {{"GBK", u"gbk", gbkSampleText(), "CP936"}, {"UTF-8", u"utf-8", utf8SampleText(), "UTF-8"}};
    std::printf("Stream decoding of 1 MB, speed ratio ours/iconv (goal: at least 1.00), median thread CPU time:\n");
    for (const Row& r : rows) {
        double mb = r.text.size() / 1048576.0;
        double ref = timeIt([&] { return viaIconv(r.iconvName, r.text); });
        double virt = timeIt([&] { return ours(r.charset, r.text, Mode::Virtual); });
        double inl = timeIt([&] { return ours(r.charset, r.text, Mode::Inline); });
        double many = timeIt([&] { return ours(r.charset, r.text, Mode::Many); });
        std::printf(
            "  %-5s iconv %4.0f MB/s | read() via IReader %4.0f MB/s, ratio %.2f | read() on the reader's type "
            "%4.0f MB/s, ratio %.2f | readMany() %4.0f MB/s, ratio %.2f\n",
            r.name, mb / ref, mb / virt, ref / virt, mb / inl, ref / inl, mb / many, ref / many);
    }
    {
        // Mislabelled text against valid text through the same reader.
        double valid = timeIt([&] { return ours(u"utf-8", utf8SampleText(), Mode::Inline); });
        double bad = timeIt([&] { return ours(u"utf-8", gbkSampleText(), Mode::Inline); });
        double vmb = utf8SampleText().size() / 1048576.0, bmb = gbkSampleText().size() / 1048576.0;
        std::printf("  GBK page labelled UTF-8: %4.0f MB/s against %4.0f MB/s for valid UTF-8 (ratio %.2f)\n",
                    bmb / bad, vmb / valid, (bmb / bad) / (vmb / valid));
    }
    double oz = timeIt(oursGzip);
    std::printf("  UTF-8 read() on the reader's type over a gzip stream: %.0f MB/s of text\n",
                utf8SampleText().size() / 1048576.0 / oz);
    return 0;
}
