// Parsing a generated 500-rule sheet, and matching it against 2,000
// elements ten levels deep (with the text-style and box readers), against
// htmlcxx's CSS parser doing the same parse and per-element look-up in the
// same run. Prints the median of five repetitions and the ratios.
#include <benchmark/benchmark.h>
#include <htmlcxx/css/parser_pp.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "document/css_parser.h"

namespace {

// Times two CSS parsers on one shared input, which sheet() and chains() build on their first call
// and keep for the whole run. The parse benchmarks time the step from text to rules; the match
// benchmarks do that step, and turn the elements into each parser's own type, before their timed
// loops start. MedianReporter picks the medians out of the library's reports, and main divides
// them after the run.
std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string s;
    s.append(a).append(b).append(c);
    return s;
}

const char* const kTags[] = {"div", "p", "span", "ul", "li", "a", "table", "td", "h1", "em"};
constexpr int kRules = 500, kElements = 2000, kDepth = 10;

const std::string& sheet() {
    static const std::string s = [] {
        std::string out;
        for (int i = 0; i < kRules; ++i) {
            std::string tag = kTags[i % 10], other = kTags[(i / 10) % 10];
            std::string cls = join("c", std::to_string(i % 37)), id = join("id", std::to_string(i % 53));
            std::string sel;
            // Six selector shapes take turns. For i = 14 the tag is li, the class c14 and 14 % 6
            // is 2, giving "li.c14"; for i = 40 the case is 4 and the outer tag kTags[4], giving
            // "li div".
            switch (i % 6) {
            case 0: sel = tag; break;
            case 1: sel = join(".", cls); break;
            case 2: sel = join(tag, ".", cls); break;
            case 3: sel = join("#", id); break;
            case 4: sel = join(other, " ", tag); break;
            default: sel = join(join(".", cls), " ", tag); break;
            }
            char decl[128];
            // The product is unsigned, so it wraps instead of overflowing, and the mask keeps six
            // hex digits: i = 1 gives #3779b1.
            std::snprintf(decl, sizeof decl, " { color: #%06x; margin: %dpx %dpx; font-weight: bold }\n",
                          (i * 2654435761u) & 0xFFFFFF, i % 9, i % 5);
            out.append(sel).append(decl);
        }
        return out;
    }();
    return s;
}

struct Element {
    std::string tag, id, cls;
};

// Chains outermost first, built deterministically.
const std::vector<std::vector<Element>>& chains() {
    static const std::vector<std::vector<Element>> c = [] {
        std::vector<std::vector<Element>> all;
        for (int e = 0; e < kElements; ++e) {
            std::vector<Element> chain;
            for (int level = 0; level < kDepth; ++level) {
                // Adding level * 7 leaves k % 7 unchanged, so a chain has ids at all ten levels or
                // at none: e = 7 starts at k = 217 with td, id5 and c12, while e = 1 gets no ids.
                // Classes run up to c40 but the sheet's stop at c36, so some elements match no
                // class rule.
                int k = e * 31 + level * 7;
                chain.push_back({kTags[k % 10], k % 7 == 0 ? join("id", std::to_string(k % 53)) : "",
                                 join("c", std::to_string(k % 41))});
            }
            all.push_back(std::move(chain));
        }
        return all;
    }();
    return c;
}

void BM_OursParse(benchmark::State& state) {
    // Converted outside the loop, so the change of string type is not timed.
    CString text = CString::fromUtf8(sheet());
    for (auto _ : state) {
        CSSRuleList list;
        CSSParser().parseSheet(text, list);
        benchmark::DoNotOptimize(list.rules().size());
    }
}

void BM_HtmlcxxParse(benchmark::State& state) {
    for (auto _ : state) {
        htmlcxx::CSS::Parser p;
        p.parse(sheet());
        benchmark::DoNotOptimize(&p);
    }
}

void BM_OursMatch(benchmark::State& state) {
    CSSRuleList list;
    CSSParser().parseSheet(CString::fromUtf8(sheet()), list);
    std::vector<std::vector<MCSSElementContext>> contexts;
    for (const auto& chain : chains()) {
        std::vector<MCSSElementContext> c;
        for (const Element& e : chain)
            c.push_back(
                MCSSElementContext::make(CString::fromUtf8(e.tag), CString::fromUtf8(e.id), CString::fromUtf8(e.cls)));
        contexts.push_back(std::move(c));
    }
    for (auto _ : state) {
        for (const auto& c : contexts) {
            MCSSUnit* rule = list.match(c, nullptr);
            // Fresh styles for each element, so no value carries over from the one before.
            MCSSTextStyle text;
            CSSParser::applyProperty(rule, text);
            MCSSMarginPaddingStyle box;
            CSSParser::parseMarginPadding(rule, box);
            // The sum uses a result of both readers, so neither can be optimised away.
            benchmark::DoNotOptimize(text.color + box.margin[0]);
        }
    }
}

void BM_HtmlcxxMatch(benchmark::State& state) {
    using Sel = htmlcxx::CSS::Parser::Selector;
    htmlcxx::CSS::Parser p;
    p.parse(sheet());
    std::vector<std::vector<Sel>> paths;
    for (const auto& chain : chains()) {
        std::vector<Sel> path;
        for (const Element& e : chain)
            path.emplace_back(e.tag, e.id, e.cls, htmlcxx::CSS::Parser::NONE_CLASS, htmlcxx::CSS::Parser::NONE_ELEMENT);
        paths.push_back(std::move(path));
    }
    // One iteration covers all the paths, as in BM_OursMatch, but stops at the attributes found
    // and reads no typed styles from them.
    for (auto _ : state)
        for (const auto& path : paths) benchmark::DoNotOptimize(p.getAttributes(path).size());
}

struct MedianReporter : benchmark::ConsoleReporter {
    std::map<std::string, std::pair<double, std::string>> median;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the library reports aggregates as runs of their own. The key is the
        // bare function name, without the "/repeats:5" suffix, which is what main looks up.
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                median[r.run_name.function_name] = {r.GetAdjustedRealTime(), benchmark::GetTimeUnitString(r.time_unit)};
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Both benchmarks of a pair need the same unit, because main divides the reported numbers as they
// are.
BENCHMARK(BM_OursParse)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlcxxParse)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursMatch)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlcxxMatch)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* ref, const char* what) {
        // Looking up a benchmark that was filtered out inserts a zero entry, and the test below
        // then skips the line instead of dividing by zero.
        auto a = reporter.median[ours], b = reporter.median[ref];
        if (a.first > 0 && b.first > 0)
            std::printf("median %s: ours %.1f %s, htmlcxx %.1f %s, ratio ours/htmlcxx %.2f\n", what, a.first,
                        a.second.c_str(), b.first, b.second.c_str(), a.first / b.first);
    };
    ratio("BM_OursParse", "BM_HtmlcxxParse", "parse of 500 rules");
    ratio("BM_OursMatch", "BM_HtmlcxxMatch", "match of 2000 elements");
    benchmark::Shutdown();
    return 0;
}
