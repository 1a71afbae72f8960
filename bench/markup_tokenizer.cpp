// Markup tokenizing throughput: a generated 1 MB XHTML page and a 200 KB WML
// deck, as UTF-8 bytes through the decoding reader, the tokenizer, the
// attribute parser and entity decoding (and, for the deck, variable
// substitution of every tag). The reference is libxml2's HTML parser in SAX
// mode over the same bytes, with callbacks that only count: it also decodes,
// tokenizes attributes and resolves entities, but builds no tags. Each side
// runs 11 times; the median is printed as MB/s with the ratio, then the peak
// heap of one tokenizer run (counted by a replaced operator new) with the
// tags dropped as they come and with every tag kept, as a page keeps them.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "document/wap_session.h"
#include "support/text_decoder.h"

// ---- heap accounting (this program's own new/delete only) -------------------

namespace {
// The live byte count and its highest value so far, shared by the operators below and by report(),
// which zeroes both before a run it wants to measure. They are atomic because the global operators
// serve any thread of the process.
std::atomic<long long> gLive{0}, gPeak{0};
// Counts what malloc really set aside rather than the size asked for: plain delete gets only a
// pointer, and malloc_usable_size gives the same figure on both sides, so the sums balance. A null
// from malloc becomes bad_alloc here, so operator new never returns null.
void noteAlloc(void* p) {
    if (!p) throw std::bad_alloc();
    long long now = gLive += (long long)malloc_usable_size(p);
    long long peak = gPeak.load();
    // A failed exchange reloads peak, so the loop ends either when this thread stores its value or
    // when another has already stored one at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    // malloc(0) may return null, which noteAlloc would take for exhaustion, so a request for zero
    // bytes asks for one.
    void* p = malloc(n ? n : 1);
    noteAlloc(p);
    return p;
}
// The array and sized forms forward to the two plain ones, so every block is counted once in each
// direction.
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, while the block is still valid.
    gLive -= (long long)malloc_usable_size(p);
    free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// ---- inputs ---------------------------------------------------------------------

std::string xhtmlPage() {
    // The fixed seed gives the same page in each run of the program, so figures can be compared
    // between runs.
    std::mt19937 rng(11);
    // Plain words, multi-byte UTF-8 and entities, so that decoding has work to do. The number of
    // entries must match the rng() % 10 below.
    const char* words[] = {"mobile",
                           "news",
                           "\xE6\x96\xB0\xE9\x97\xBB",
                           "\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA1\xB5",
                           "price",
                           "&amp;",
                           "&nbsp;",
                           "&#8220;quoted&#8221;",
                           "weather",
                           "sports"};
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html><head><title>Page</title>"
        "<style type=\"text/css\">p{color:#333}</style></head><body>\n";
    // The size is tested before each item, so the page ends a little past 1 MB: the last item is
    // always whole, and the closing tags come on top.
    for (int n = 0; s.size() < (1u << 20); ++n) {
        s += "<div class=\"item\" id=\"i" + std::to_string(n) + "\"><p>";
        for (int w = 0; w < 12; ++w) {
            s += words[rng() % 10];
            s += ' ';
            if (rng() % 9 == 0) s += "<b>bold</b> ";
        }
        s += "<a href=\"/story?id=" + std::to_string(n) + "&amp;p=2\" title='Story'>more</a>";
        if (n % 5 == 0) s += "<img src=\"/i/" + std::to_string(n) + ".gif\" width=\"40\" height=\"30\" alt=\"\"/>";
        if (n % 20 == 0) s += "<!-- ad slot -->";
        s += "</p></div>\n";
    }
    return s + "</body></html>\n";
}

std::string wmlDeck() {
    std::string s =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
        "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><template><do type=\"prev\" label=\"Back\"><prev/></do>"
        "</template>\n";
    for (int n = 0; s.size() < 200u * 1024; ++n) {
        std::string id = std::to_string(n);
        s += "<card id=\"c" + id + "\" title=\"Card " + id +
             "\"><onevent type=\"onenterforward\"><refresh>"
             "<setvar name=\"v" +
             id + "\" value=\"$(user) " + id +
             "\"/></refresh></onevent>\n<p align=\"left\">"
             "Hello $(user:e), item $v" +
             id + " costs $$5.<br/>\n<a href=\"next.wml?id=$(id)&amp;c=" + id + "\">Next</a> <anchor>Go<go href=\"#c" +
             id +
             "\" method=\"post\"><postfield name=\"q\" value=\"$(q)\"/>"
             "</go></anchor>\n<input name=\"user\" value=\"$(user)\"/><select name=\"s\"><option value=\"1\">One"
             "</option><option value=\"2\">Two</option></select></p></card>\n";
    }
    return s + "</wml>\n";
}

// ---- the two sides ----------------------------------------------------------------

struct View : MInputStream {
    const std::string& b;
    size_t pos = 0;
    explicit View(const std::string& s) : b(s) {}
    // Hands out at most n bytes per call. With 1000 bytes left and n = 4096 it copies 1000 and
    // returns 1000; the next call returns kStreamEnd. The string is held by reference and must
    // outlive the View.
    int read(uint8_t* buf, int n) override {
        size_t left = b.size() - pos;
        if (!left) return kStreamEnd;
        size_t k = std::min(size_t(n), left);
        std::memcpy(buf, b.data() + pos, k);
        pos += k;
        return int(k);
    }
};

struct Sink : MTagOutListener {
    const NameValueList* vars = nullptr;
    bool keep = false;
    std::vector<std::unique_ptr<MTag>> kept;
    size_t count = 0;
    int onTagOut(MTag* raw) override {
        // The listener owns the tag it is given: unless it moves into kept, it is freed on return,
        // which makes the difference between the two heap figures.
        std::unique_ptr<MTag> tag(raw);
        if (vars) tag->substituteVars(vars);
        ++count;
        if (keep) kept.push_back(std::move(tag));
        return 1;
    }
};

// Kept tags die with the sink on return, so their cost shows in gPeak but no longer in gLive.
size_t ours(const std::string& bytes, const NameValueList* vars, bool keep = false) {
    View view(bytes);
    MStreamDecoderRader reader(&view, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    Sink sink;
    sink.vars = vars;
    sink.keep = keep;
    MTagPasterEx(&reader, &sink).run();
    return sink.count;
}

void onStart(void* ctx, const xmlChar*, const xmlChar** atts) {
    auto* n = static_cast<size_t*>(ctx);
    ++*n;
    // atts is null for an element without attributes; otherwise names and values alternate up to a
    // null. DoNotOptimize keeps the walk from being compiled away.
    if (atts)
        for (; *atts; ++atts) benchmark::DoNotOptimize(**atts);
}
void onEnd(void* ctx, const xmlChar*) { ++*static_cast<size_t*>(ctx); }
void onText(void* ctx, const xmlChar*, int) { ++*static_cast<size_t*>(ctx); }
void quiet(void*, const char*, ...) {}

size_t viaLibxml2(const std::string& bytes) {
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onText;
    sax.error = quiet;
    sax.warning = quiet;
    size_t n = 0;
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(bytes.data(), int(bytes.size()));
    // Copied into the context's own handler rather than swapped in by pointer, since the context
    // frees that structure itself. Callbacks left null by the memset are not called.
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    ctxt->userData = &n;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    htmlParseDocument(ctxt);
    // Freeing the context does not free a document attached to it.
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    htmlFreeParserCtxt(ctxt);
    return n;
}

template <class F>
double medianSeconds(F fn) {
    return vbench::medianCpuSeconds(fn, 11);
}

void report(const char* name, const std::string& bytes, const NameValueList* vars) {
    double mb = double(bytes.size()) / (1024.0 * 1024.0);
    // This untimed run supplies the tag count and gets first-use costs over before the timed ones.
    size_t tags = ours(bytes, vars);
    double t = medianSeconds([&] { return ours(bytes, vars); });
    double ref = medianSeconds([&] { return viaLibxml2(bytes); });
    // Zeroing both leaves out the inputs and everything else already allocated, so the peak is
    // what this run adds. It must be read before the next reset.
    gLive = 0;
    gPeak = 0;
    ours(bytes, vars, false);
    long long peakDropped = gPeak.load();
    gLive = 0;
    gPeak = 0;
    ours(bytes, vars, true);
    long long peakKept = gPeak.load();
    // The ratio is reference time over ours, so above 1 means ours is faster: 0.02 s against 0.03
    // s for 1 MB prints 50.0 and 33.3 MB/s, ratio 1.50.
    std::printf("%-6s %7.0f KB %7zu tags  ours %7.1f MB/s  libxml2 SAX %7.1f MB/s  ratio %.2f\n", name,
                double(bytes.size()) / 1024.0, tags, mb / t, mb / ref, ref / t);
    std::printf("%-6s peak heap: %.1f KB with tags dropped, %.1f MB with every tag kept\n", name,
                double(peakDropped) / 1024.0, double(peakKept) / (1024.0 * 1024.0));
}

}  // namespace

int main() {
    xmlInitParser();
    const std::string page = xhtmlPage();
    const std::string deck = wmlDeck();
    NameValueList vars;
    vars.add(u"user", u"ann lee");
    vars.add(u"id", u"42");
    // The value contains a reference to q itself, so expanding substituted text again would meet
    // $(q) once more.
    vars.add(u"q", u"a$(q)");
    report("xhtml", page, nullptr);
    report("wml", deck, &vars);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in kilobytes. It covers the whole process, libxml2 and the inputs
    // included, unlike the heap counters.
    std::printf("process peak RSS %.1f MB\n", double(ru.ru_maxrss) / 1024.0);
    xmlCleanupParser();
    return 0;
}
