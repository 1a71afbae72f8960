// Tables and forms: a 10-column table typeset and laid out again at 50 and
// 200 rows (the growth must stay close to 4x, linear in cells), against the
// same cell texts typeset as plain lines (the reference: what the table
// markers add), and a page of 200 mixed form controls.
//
// Re-layout of a page of about 4000 text runs, mixed Chinese and Latin, at a
// 240 px screen width in the default face, done 40 times in a row (what a
// page with 40 images goes through as they arrive).
//
// Reference, in the same run: the same texts broken into the same line
// widths by a plain greedy loop over FreeType advances of the same face and
// size (advances cached per character, break at the first character that
// does not fit, no word rule, no cursor, no regions). It is the floor the
// engine's layout pays its region walk, word boundaries and line tables on
// top of. Printed: the median of 7 runs of each, their ratio, and the peak
// resident memory before and after the page is built.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/control.h"
#include "layout/string_region.h"
#include "layout/table.h"
#include "layout/type_set.h"
#include "layout/type_set_info.h"
#include "layout/zv_page.h"
#include "render/font.h"

namespace {

constexpr int kRuns = 4000;
constexpr int kRelayouts = 40;
constexpr int kWidth = 240;
const char* kFacePath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const std::vector<CString>& texts() {
    static const std::vector<CString> t = [] {
        static const char16_t* words[] = {u"the ",  u"browser ", u"page ", u"news ",  u"http://m.example.com/a/b ",
                                          u"2026 ", u"，",       u"。",    u"layout "};
        std::mt19937 rng(11);
        std::vector<CString> v;
        for (int i = 0; i < kRuns; ++i) {
            CString s;
            int n = 4 + int(rng() % 30);
            for (int k = 0; k < n; ++k) {
                if (rng() % 3)
                    s += char16_t(0x4E00 + rng() % (0x9FA5 - 0x4E00));
                else
                    s += words[rng() % 9];
            }
            v.push_back(s);
        }
        return v;
    }();
    return t;
}

MFont* engineFont() {
    static MFont font(16, 0, u"WenQuanYi Micro Hei");
    return &font;
}

MZVPage* buildPage() {
    MZVPage* page = new MZVPage(RECT{0, 0, kWidth, 320});
    page->setPageFont(engineFont());
    for (int i = 0; i < kRuns; ++i) {
        page->addRegion(MStringRegion::create(texts()[size_t(i)], engineFont(), 0, nullptr, -1, false));
        if (i % 10 == 9) page->addRegion(new MTypesetRegion(TS_PARAGRAPH, 0));
    }
    page->layout();
    return page;
}

void BM_PageRelayout40(benchmark::State& st) {
    MZVPage* page = buildPage();
    for (auto _ : st)
        for (int k = 0; k < kRelayouts; ++k) page->layout();
    st.counters["regions"] = page->regionCount();
    st.counters["height"] = page->contentHeight;
    page->release();
}
BENCHMARK(BM_PageRelayout40)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

struct GreedyBreaker {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::unordered_map<char32_t, int> advances;
    GreedyBreaker() {
        FT_Init_FreeType(&lib);
        if (FT_New_Face(lib, kFacePath, 0, &face) == 0) FT_Set_Pixel_Sizes(face, 0, 16);
    }
    ~GreedyBreaker() {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    int advance(char32_t c) {
        auto it = advances.find(c);
        if (it != advances.end()) return it->second;
        FT_Fixed a = 0;
        if (face) FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT, &a);
        int px = int((a + 0x8000) >> 16);
        advances.emplace(c, px);
        return px;
    }
    // Lines of all texts, each run continuing where the last one ended.
    int breakAll(int lineWidth) {
        int lines = 0, x = 0;
        for (const CString& t : texts()) {
            for (int i = 0; i < t.GetLength(); ++i) {
                int w = advance(t[i]);
                if (x + w > lineWidth) {
                    ++lines;
                    x = 0;
                }
                x += w;
            }
        }
        return lines + 1;
    }
};

void BM_GreedyFreeType40(benchmark::State& st) {
    GreedyBreaker g;
    int lines = 0;
    for (auto _ : st)
        for (int k = 0; k < kRelayouts; ++k) lines = g.breakAll(kWidth - 6);
    benchmark::DoNotOptimize(lines);
    st.counters["lines"] = lines;
}
BENCHMARK(BM_GreedyFreeType40)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// ---- tables and forms ----

constexpr int kColumns = 10;

CString cellText(int r, int c) { return CString::formatted(u"r%dc%d 单元", r, c); }

MZVPage* typesetTable(int rows, bool asTable) {
    MZVPage* page = new MZVPage(RECT{0, 0, kWidth, 320});
    MTypeSet ts;
    ts.begin(page, engineFont(), kWidth, 2);
    if (asTable) ts.beginTable(WIDTH_PERCENT, 100, -1, 0x808080);
    for (int r = 0; r < rows; ++r) {
        if (asTable) ts.beginTableRow();
        for (int c = 0; c < kColumns; ++c) {
            if (asTable) ts.addTableCell(r % 7 == 0 && c == 0 ? 2 : 1, c == 5 && r % 3 == 0 ? 2 : 1, 0, 0, -1, -1);
            ts.appendText(cellText(r, c));
            if (asTable)
                ts.endTableCell();
            else
                ts.newLine();
            if (c == 5 && r % 3 == 0) ++c;
        }
    }
    if (asTable) ts.closeTable();
    return page;
}

void BM_Table(benchmark::State& st) {
    int rows = int(st.range(0));
    int regions = 0;
    for (auto _ : st) {
        MZVPage* page = typesetTable(rows, true);
        page->layout();  // the first pass and one replay
        regions = page->regionCount();
        page->release();
    }
    st.counters["regions"] = regions;
}
BENCHMARK(BM_Table)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_TableTextReference(benchmark::State& st) {
    int rows = int(st.range(0));
    for (auto _ : st) {
        MZVPage* page = typesetTable(rows, false);
        page->layout();
        page->release();
    }
}
BENCHMARK(BM_TableTextReference)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_FormPage(benchmark::State& st) {
    int regions = 0;
    for (auto _ : st) {
        MZVPage* page = new MZVPage(RECT{0, 0, kWidth, 320});
        MTypeSet ts;
        ts.begin(page, engineFont(), kWidth, 2);
        ts.beginForm(u"http://x/f", true, u"", u"");
        for (int i = 0; i < 40; ++i) {
            ts.appendText(CString::formatted(u"字段 %d", i));
            ts.addTextField(CString::formatted(u"t%d", i), u"value", FIELD_TEXT, -1, i % 2 == 0, i % 3 ? 10 : -1);
            ts.addCheckBox(CString::formatted(u"c%d", i), u"on", i % 2, FIELD_CHECKBOX);
            ts.addCheckBox(u"r", CString::formatted(u"%d", i), i == 0, FIELD_RADIO);
            ts.beginSelect(CString::formatted(u"s%d", i), i % 4 == 0);
            for (int k = 0; k < 5; ++k) ts.setSelectOption(u"选项", CString::formatted(u"%d", k), u"", k == 2);
            ts.selectOptionsFromList(nullptr);
            ts.addHiddenField(CString::formatted(u"h%d", i), u"x");
            ts.newLine();
        }
        ts.addSubmit(u"", u"go", FIELD_SUBMIT);
        ts.endForm();
        page->layout();
        regions = page->regionCount();
        page->release();
    }
    st.counters["regions"] = regions;
}
BENCHMARK(BM_FormPage)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

struct Collector : benchmark::ConsoleReporter {
    std::map<std::string, double> medianNs;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medianNs[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    long before = peakKb();
    MZVPage* page = buildPage();
    long after = peakKb();
    std::printf("page: %d regions, content height %d px; peak RSS %ld KB before building, %ld KB after (+%ld KB)\n",
                page->regionCount(), page->contentHeight, before, after, after - before);
    page->release();
    benchmark::Initialize(&argc, argv);
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    double ours = c.medianNs["BM_PageRelayout40"], ref = c.medianNs["BM_GreedyFreeType40"];
    if (ours > 0 && ref > 0)
        std::printf("median of 40 re-layouts: %.2f ms; greedy FreeType reference: %.2f ms; ratio ours/reference %.2f\n",
                    ours, ref, ours / ref);
    double t50 = c.medianNs["BM_Table/50"], t200 = c.medianNs["BM_Table/200"];
    double r50 = c.medianNs["BM_TableTextReference/50"], r200 = c.medianNs["BM_TableTextReference/200"];
    if (t50 > 0 && t200 > 0)
        std::printf(
            "table 10 columns, typeset + 1 re-layout: 50 rows %.2f ms, 200 rows %.2f ms, growth %.2fx "
            "(linear: 4x); same texts as lines: %.2f / %.2f ms (growth %.2fx)\n",
            t50, t200, t200 / t50, r50, r200, r200 > 0 && r50 > 0 ? r200 / r50 : 0.0);
    std::printf("form page of 40 rows (200 controls), typeset + 1 re-layout: %.2f ms\n", c.medianNs["BM_FormPage"]);
    std::printf("peak RSS at the end: %ld KB\n", peakKb());
    benchmark::Shutdown();
    return 0;
}
