// Stream decoding of 1 MB of page text, one character per read as the
// tokenizer reads it: our GBK and UTF-8 readers over a memory stream (and
// UTF-8 over a gzip stream) against glibc iconv converting the same bytes in
// one call. The speed ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/gzip_stream.h"
#include "support/text_decoder.h"

namespace {

// Mostly two-byte Chinese with ASCII markup between, only defined pairs.
const std::string& gbkText() {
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

const std::string& utf8Text() {
    static const std::string text =
        platform::encodeCodePage(platform::kCpUtf8, platform::decodeCodePage(platform::kCpGbk, gbkText()));
    return text;
}

const ByteBuffer& utf8Gzip() {
    static const ByteBuffer gz = [] {
        const std::string& in = utf8Text();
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
    }();
    return gz;
}

std::u16string& sink() {
    static std::u16string s;
    return s;
}

// Into a buffer sized beforehand, as iconv is given one.
size_t readAll(IReader& r) {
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

size_t ours(const char16_t* charset, const std::string& bytes, bool many = false) {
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
    return many ? readAllMany(*reader) : readAll(*reader);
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

void BM_GbkReader(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ours(u"gbk", gbkText()));
    bytes(state, gbkText().size());
}
void BM_GbkIconv(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(viaIconv("CP936", gbkText()));
    bytes(state, gbkText().size());
}
void BM_Utf8Reader(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ours(u"utf-8", utf8Text()));
    bytes(state, utf8Text().size());
}
void BM_Utf8Iconv(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(viaIconv("UTF-8", utf8Text()));
    bytes(state, utf8Text().size());
}
void BM_GbkReaderMany(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ours(u"gbk", gbkText(), true));
    bytes(state, gbkText().size());
}
void BM_Utf8ReaderMany(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ours(u"utf-8", utf8Text(), true));
    bytes(state, utf8Text().size());
}
void BM_Utf8ReaderOverGzip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(oursGzip());
    bytes(state, utf8Text().size());
}

}  // namespace

BENCHMARK(BM_GbkReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkIconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkReaderMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ReaderMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ReaderOverGzip)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    utf8Gzip();  // the inputs are built before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ours(u"gbk", gbkText()) != viaIconv("CP936", gbkText()) || ours(u"utf-8", utf8Text()) != viaIconv("UTF-8", utf8Text()) ||
        ours(u"gbk", gbkText(), true) != viaIconv("CP936", gbkText())) {
        std::printf("text decoder: output length differs from iconv\n");
        return 1;
    }
    auto timeIt = [](auto fn) {
        fn();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(fn());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10;
    };
    double og = timeIt([] { return ours(u"gbk", gbkText()); });
    double ig = timeIt([] { return viaIconv("CP936", gbkText()); });
    double ou = timeIt([] { return ours(u"utf-8", utf8Text()); });
    double iu = timeIt([] { return viaIconv("UTF-8", utf8Text()); });
    double oz = timeIt(oursGzip);
    double ogm = timeIt([] { return ours(u"gbk", gbkText(), true); });
    double oum = timeIt([] { return ours(u"utf-8", utf8Text(), true); });
    double gmb = gbkText().size() / 1048576.0, umb = utf8Text().size() / 1048576.0;
    std::printf("GBK reader %.1f MB: ours %.0f MB/s, iconv %.0f MB/s, ratio ours/iconv speed %.2f\n", gmb, gmb / og,
                gmb / ig, ig / og);
    std::printf("UTF-8 reader %.1f MB: ours %.0f MB/s, iconv %.0f MB/s, ratio ours/iconv speed %.2f\n", umb, umb / ou,
                umb / iu, iu / ou);
    std::printf("GBK readMany: ours %.0f MB/s, ratio ours/iconv speed %.2f\n", gmb / ogm, ig / ogm);
    std::printf("UTF-8 readMany: ours %.0f MB/s, ratio ours/iconv speed %.2f\n", umb / oum, iu / oum);
    std::printf("UTF-8 reader over gzip: %.0f MB/s of text\n", umb / oz);
    return 0;
}
