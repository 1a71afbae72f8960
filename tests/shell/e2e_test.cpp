// The browser end to end on the fixture site served by nginx on loopback:
// the program itself in batch mode (page text, PNG, exit status), and the
// same shell driven in this process through the headless window with
// injected pen taps, keys, back and forward, a second window, a drag, a
// flick and the zoom commands.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <spawn.h>
#include <unicode/ubrk.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/png_probe.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/png.h"
#include "platform/ui.h"
#include "shell/app_env.h"
#include "shell/batch_run.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "shell/window_list.h"

extern char** environ;

namespace {

vtest::NginxPeer& site() { return vtest::fixtureSite(); }
#define START_SITE() VORLA_START_FIXTURE_SITE()

std::string url(const std::string& page) { return site().url("/site/" + page); }

// What a run of the program took: wall time and peak resident memory.
struct Usage {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the program
    long peakKb = 0;
};

// With `usage`, the run is measured; under AddressSanitizer its quarantine
// of freed memory is turned off, so that the peak counts what the program
// holds rather than what the sanitizer keeps back.
int runApp(const std::vector<std::string>& args, Usage* usage = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
    const char* asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (usage ? ":quarantine_size_mb=0" : ""));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, VORLA_APP, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    if (usage) {
        usage->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        usage->cpuSeconds =
            double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        usage->peakKb = ru.ru_maxrss;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Pixels in the band of rows that are clearly not the white background.
using vtest::kPageBottom;
using vtest::kPageRight;

// Ink in rows [top, bottom) of the page's band (the chrome left out).
int inkIn(const platform::Surface& s, int top, int bottom) {
    return vtest::inkIn(s, 0, top, kPageRight, std::min(bottom, kPageBottom));
}

struct BatchRun {
    int status = -1;
    std::string text;
    platform::SurfacePtr png;
    Usage usage;
};

// Writes a page of tests/peers/hostile_pages.py (and its pictures) under
// /hostile/ of the site; its address.
std::string hostilePage(const std::string& name, const std::string& file, double scale = 1.0) {
    const std::string folder = site().docRoot() + "/hostile";
    const std::string command = "python3 " VORLA_PEERS "/hostile_pages.py " + folder + " " + name + " " +
                                std::to_string(scale) + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return site().url("/hostile/" + file);
}

BatchRun batch(const std::string& address, bool measure = false) {
    vtest::TempDir dir("vorla-e2e");
    BatchRun r;
    r.status = runApp({VORLA_APP, "--headless", "--profile", dir.file("p"), "--screen", "240x320", "--screenshot",
                       dir.file("v.png"), "--dump-text", dir.file("v.txt"), "--exit-when-loaded", address},
                      measure ? &r.usage : nullptr);
    r.text = vtest::readFile(dir.file("v.txt"));
    const std::string png = vtest::readFile(dir.file("v.png"));
    r.png = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    return r;
}

}  // namespace

TEST(EndToEnd, TheProgramShowsPagesAndWritesTheirText) {
    START_SITE();
    struct Case {
        const char* page;
        int status;
        std::vector<std::string> lines;  // lines of the dump, in this order
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"page.xhtml",
         0,
         {"Fixture page", "Go to the second page", "Plain words under the picture.", "Name: Ana Send"},
         {}},
        // A deck shows its first card only.
        {"deck.wml", 0, {"First card words.", "To card two"}, {"Second card words."}},
        // The page declares GBK; the words are those iconv made the bytes from.
        {"gbk.xhtml", 0, {"中文网页 编码测试"}, {}},
        // A page for desktop browsers is shown as it comes (there is no service to hand it to).
        {"desktop.html", 0, {"Desktop page words"}, {}},
        // The blank after a link parts the words once, as drawn.
        {"blanks.html", 0, {"Words here only, and bold words"}, {"  "}},
        // A missing page shows the error page, and the batch run says so.
        {"missing.xhtml", 2, {"Error code:404"}, {"Fixture page"}},
    };
    auto fetches = [](const std::string& page) {
        const std::string log = site().accessLog(), line = "\"GET /site/" + page + " ";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const size_t before = fetches(c.page);
        const BatchRun r = batch(url(c.page));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(fetches(c.page) - before, 1u);  // each page is asked for once
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = r.text.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << "no line \"" << line << "\" in:\n" << r.text;
            if (found != std::string::npos) at = found + line.size();
        }
        for (const std::string& gone : c.absent) EXPECT_EQ(r.text.find(gone), std::string::npos) << r.text;
        ASSERT_TRUE(r.png);
        EXPECT_EQ(r.png->width(), 240);
        EXPECT_EQ(r.png->height(), 320);
        // Text at the top of the view, plain background at the bottom (the
        // error page's advice reaches down to the bottom bar).
        EXPECT_GT(inkIn(*r.png, 0, 40), 100);
        if (c.status == 0) {
            EXPECT_EQ(inkIn(*r.png, kPageBottom - 20, kPageBottom), 0);
        }
    }
}

TEST(EndToEnd, TheFixturePageShowsItsPicture) {
    START_SITE();
    const BatchRun r = batch(url("page.xhtml"));
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.png);
    // pic.png is sky blue (120, 170, 230) over grass green (60, 150, 60).
    int sky = 0, grass = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 240; ++x) {
            const uint32_t p = r.png->pixel(x, y) & 0xFFFFFF;
            sky += p == 0x78AAE6;
            grass += p == 0x3C963C;
        }
    EXPECT_GT(sky, 300);
    EXPECT_GT(grass, 100);
}

// Pages of fifty large pictures, still and animated, decoded over the
// picture budget so that loads purge pictures while others are being made:
// each load, several at once and again, ends normally with every paragraph.
TEST(EndToEnd, PagesOfManyLargePicturesLoadAgainAndAgain) {
    START_SITE();
    for (const char* kind : {"png", "gif", "anim"}) {
        SCOPED_TRACE(kind);
        const std::string address =
            hostilePage(std::string("pictures-") + kind, std::string("pictures-") + kind + ".xhtml");
        for (int round = 0; round < 2; ++round) {
            std::vector<std::future<BatchRun>> runs;
            for (int i = 0; i < 3; ++i)
                runs.push_back(std::async(std::launch::async, [&address] { return batch(address); }));
            for (auto& f : runs) {
                const BatchRun r = f.get();
                EXPECT_EQ(r.status, 0);
                EXPECT_NE(r.text.find("Picture 49"), std::string::npos);
                EXPECT_NE(r.text.find("The end of the pictures."), std::string::npos);
                ASSERT_TRUE(r.png);
                // The first picture is in view: PNG 0 is grey 30 with a band
                // of grey 15; the GIFs run through their colour tables.
                int picture = 0;
                for (int y = 0; y < 320; ++y)
                    for (int x = 0; x < 240; ++x) {
                        const uint32_t p = r.png->pixel(x, y) & 0xFFFFFF;
                        const int cr = int(p >> 16), cg = int(p >> 8) & 0xFF, cb = int(p & 0xFF);
                        const bool coloured = std::max({cr, cg, cb}) - std::min({cr, cg, cb}) > 40;
                        picture += std::string(kind) == "png" ? (p == 0x1E1E1E || p == 0x0F0F0F) : coloured;
                    }
                EXPECT_GT(picture, 5000);
            }
        }
    }
}

// Pages that once cost far more than their size, or showed the wrong
// thing: each loads through the program within a bound and shows what the
// line list says (in that order), and nothing of what it must not.
TEST(EndToEnd, HostilePagesLoadWithinBoundsAndShowTheRightText) {
    START_SITE();
    struct Case {
        const char* name;
        const char* file;
        double scale;
        int status;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::string cut = "[Page incomplete: the rest was cut]";
    const Case cases[] = {
        // Stray end tags under 20,000 open elements.
        {"stray-ends", "stray-ends.xhtml", 0.5, 0, {"Stray start x", "stray end"}, {}},
        // Descendant selectors over 14,000 levels of nesting.
        {"deep", "deep.xhtml", 0.5, 0, {"Deep start", "deep words", "Deep end"}, {}},
        // The card the address names, past the deck's card cap.
        {"cards", "cards.wml#c300", 1, 0, {"Card 300 words."}, {"Card 0 words."}},
        // Numbers go on past the largest start; a larger one is taken as that.
        {"ol",
         "ol.xhtml",
         1,
         0,
         {"2147483647. top", "2147483648. past", "2147483649. further", "2147483647. huge"},
         {}},
        // A document type's internal subset is no page text.
        {"subset", "subset.xhtml", 1, 0, {"Subset words"}, {"]>", "ENTITY", "logo"}},
        // More tags than one page keeps: the start shows, and the page says it was cut.
        {"br", "br.xhtml", 8.6, 4, {"Br start", cut}, {"Br end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = hostilePage(c.name, c.file, c.scale);
        // The bound is on the program's own time: a loaded machine
        // stretches the wall clock, not the work a page costs.
        const BatchRun r = batch(address, true);
        EXPECT_LT(r.usage.cpuSeconds, 45.0);
        EXPECT_EQ(r.status, c.status);
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = r.text.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << "no line \"" << line << "\" in:\n" << r.text.substr(0, 2000);
            if (found != std::string::npos) at = found + line.size();
        }
        for (const std::string& gone : c.absent) EXPECT_EQ(r.text.find(gone), std::string::npos) << gone;
    }
}

// 500,000 empty elements (a 2.5 MB page): each is one small tag, typeset and
// freed as it is read, so what the page adds to the program's peak stays a
// small multiple of its size (it was about 50 times, 200 bytes a tag, when
// every tag was kept until the page was whole). The bound is on what the
// page adds to an empty page's peak, and holds under the sanitizers too.
TEST(EndToEnd, APageOfManyEmptyElementsCostsASmallMultipleOfItsSize) {
    START_SITE();
    const std::string address = hostilePage("br", "br.xhtml");
    const long pageKb = long(std::filesystem::file_size(site().docRoot() + "/hostile/br.xhtml") / 1024);
    const BatchRun empty = batch(hostilePage("subset", "subset.xhtml"), true);
    const BatchRun r = batch(address, true);
    std::printf("[ %ld KB of <br/>: %.2f s, peak %ld MB; a small page: %.2f s, peak %ld MB ]\n", pageKb,
                r.usage.seconds, r.usage.peakKb / 1024, empty.usage.seconds, empty.usage.peakKb / 1024);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.text.find("Br start\n"), std::string::npos);
    EXPECT_NE(r.text.find("Br end\n"), std::string::npos);
    EXPECT_LT(r.usage.peakKb - empty.usage.peakKb, 24 * pageKb);
}

// 2,000 tables, quotes and framed blocks nested in turn: the deep ones are
// laid out flat in the innermost box a small screen still has room for, so
// the innermost words stand on the first screen (within a narrow box, as
// text) and the page ends there too; the screen below it is blank. Before
// the cap the frames filled every screen and the words lay pages below.
TEST(EndToEnd, NestingPastWhatTheScreenHoldsIsLaidOutFlat) {
    START_SITE();
    const BatchRun r = batch(hostilePage("deep-boxes", "deep-boxes.xhtml"));
    EXPECT_EQ(r.status, 0);
    // The innermost box is narrow: its first word may be cut across lines.
    const size_t start = r.text.find("Boxes start\n"), inner = r.text.find("Innermo"),
                 words = r.text.find("words", inner), end = r.text.find("Boxes end\n");
    ASSERT_NE(start, std::string::npos) << r.text.substr(0, 2000);
    ASSERT_NE(inner, std::string::npos) << r.text.substr(0, 2000);
    ASSERT_NE(end, std::string::npos) << r.text.substr(0, 2000);
    EXPECT_LT(start, inner);
    EXPECT_LT(words, end);
    ASSERT_TRUE(r.png);
    EXPECT_GT(inkIn(*r.png, 0, 120), 500);
    EXPECT_EQ(inkIn(*r.png, 160, kPageBottom), 0);
}

// A deck that sets an 8 KB variable when entered and shows it in 100 tags
// of 256 attributes each (over 400 MB substituted in full): substitution
// stops at its bound, so the first paragraphs show the value, the later
// ones show it empty, and the deck's own text is all there.
TEST(EndToEnd, VariablesGrowADeckOnlyWithinTheirBound) {
    START_SITE();
    const std::string address = hostilePage("vars", "vars-enter.wml");
    const vtest::AppRun r = vtest::runApp(address, "wait 4000\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Shown: start"), std::string::npos) << r.text.substr(0, 200);
    EXPECT_NE(r.text.find("Shown: end"), std::string::npos);
    // The value wraps over many lines: count its letters.
    const auto letters = std::count(r.text.begin(), r.text.end(), 'v');
    EXPECT_GE(letters, 8192);
    EXPECT_LT(letters, 20 * 8192);
}

// A server that takes the connection and never answers keeps a batch run
// no longer than its own limit: the load is cancelled at the end and stops
// within the program's stop wait, instead of being left behind.
TEST(EndToEnd, ABatchRunEndsSoonAfterItsLimitWhenTheServerNeverAnswers) {
    static vtest::ScriptPeer stall;
    VORLA_START_PEER(stall);
    const uint32_t start = platform::tickCount();
    const vtest::AppRun r = vtest::runApp(stall.url("/stall-head"));
    // The batch run's limit and the transport's wait for the head are both
    // about a minute: either the page did not finish in time (3) or the
    // time-out's error page is shown (2), whichever comes first on a busy
    // machine. What matters is that the program ends soon after, the load
    // stopped rather than left behind once the program's stop wait ran out
    // (it says so when it leaves one).
    EXPECT_TRUE(r.status == 3 || r.status == 2) << r.status << r.errors;
    EXPECT_EQ(r.errors.find("a page load did not stop"), std::string::npos) << r.errors;
    // Asked once; the error page says the server did not answer, not that
    // the network is at fault.
    EXPECT_EQ(stall.requests().size(), 1u);
    if (r.status == 2) {
        EXPECT_NE(r.text.find("The server did not answer"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("check the network configuration"), std::string::npos) << r.text;
    }
    // The limit, then a start and an end under the address checker, which
    // a loaded machine makes slow: far short of a second such wait.
    EXPECT_LT(platform::ticksSince(start), MBatchRun::kLoadLimitMs + 30000);
}

// ---- what the page shows: line breaks, tables, paint order, alignment

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// The text of a fixture's <p> element with its tags taken out.
std::string paragraphOf(const std::string& file) {
    const std::string html = vtest::readFile(std::string(VORLA_FIXTURES) + "/site/" + file);
    const size_t from = html.find("<p>"), to = html.find("</p>");
    std::string out;
    bool tag = false;
    for (size_t i = from + 3; i < to; ++i) {
        if (html[i] == '<') tag = true;
        if (!tag) out += html[i];
        if (html[i] == '>') tag = false;
    }
    return out;
}

uint32_t rgbAt(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFF; }
bool dark(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 160; }

// The bands of rows with ink on the page, top to bottom, each with the
// leftmost and rightmost columns of its dark ink.
struct InkBand {
    int top, left, right;
};
std::vector<InkBand> inkBands(const platform::Surface& png) {
    std::vector<InkBand> bands;
    for (int y = 0; y < kPageBottom;) {
        if (inkIn(png, y, y + 1) == 0) {
            ++y;
            continue;
        }
        InkBand b{y, kPageRight, -1};
        for (; y < kPageBottom && inkIn(png, y, y + 1) > 0; ++y)
            for (int x = 0; x < kPageRight; ++x)
                if (dark(rgbAt(png, x, y))) b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        bands.push_back(b);
    }
    return bands;
}

// Pixels of exactly one colour, their bounding box, and the dark pixels in it.
struct ColourArea {
    int count = 0;
    RECT box{INT32_MAX, INT32_MAX, -1, -1};
    int inkInside = 0;
};
ColourArea areaOf(const platform::Surface& s, uint32_t rgb) {
    ColourArea a;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (rgbAt(s, x, y) == rgb) {
                ++a.count;
                a.box = RECT{std::min(a.box.left, x), std::min(a.box.top, y), std::max(a.box.right, x + 1),
                             std::max(a.box.bottom, y + 1)};
            }
    for (int y = a.box.top; y < a.box.bottom; ++y)
        for (int x = a.box.left; x < a.box.right; ++x) a.inkInside += dark(rgbAt(s, x, y));
    return a;
}

// Rows holding a run of at least `length` dark pixels: frame lines, as text
// never has such runs.
int ruledRows(const platform::Surface& s, int length) {
    int rows = 0;
    for (int y = 0; y < kPageBottom; ++y) {
        int run = 0, best = 0;
        for (int x = 0; x < kPageRight; ++x) {
            run = dark(rgbAt(s, x, y)) ? run + 1 : 0;
            best = std::max(best, run);
        }
        rows += best >= length;
    }
    return rows;
}

}  // namespace

TEST(EndToEnd, LatinWordsThatFitALineAreNeverCutAndNoLineOpensWithClosingPunctuation) {
    START_SITE();
    const BatchRun r = batch(url("wrap.html"));
    ASSERT_EQ(r.status, 0);
    // Every word of the source (the widest fits a 240-pixel line easily)
    // comes back whole and in order, however the lines fall.
    EXPECT_EQ(wordsOf(r.text), wordsOf(paragraphOf("wrap.html"))) << r.text;
    const std::vector<std::string> lines = linesOf(r.text);
    // One dump line per laid-out line: the paragraph takes several.
    EXPECT_GE(lines.size(), 5u) << r.text;
    for (const std::string& l : lines) {
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(std::string(",.;:!?)]").find(l.front()), std::string::npos) << "line opens with \"" << l << "\"";
    }
}

TEST(EndToEnd, ChineseLinesBreakWhereTheUnicodeRulesAllowAndNowhereElse) {
    START_SITE();
    // Plain text, and text thick with brackets, where lines may end only
    // as the full rules say (a bracket opens what follows it).
    for (const char* page : {"cjk.html", "brackets.html"}) {
        SCOPED_TRACE(page);
        const BatchRun r = batch(url(page));
        ASSERT_EQ(r.status, 0) << page;
        const std::vector<std::string> lines = linesOf(r.text);
        ASSERT_GE(lines.size(), 3u) << r.text;
        std::string joined;
        std::vector<int32_t> joins;  // UTF-16 offsets where a line ends
        for (const std::string& l : lines) {
            joined += l;
            joins.push_back(int32_t(CString::fromUtf8(joined).GetLength()));
        }
        EXPECT_EQ(joined, paragraphOf(page));
        // ICU's own line break iterator is the oracle of where a line may end.
        const CString text = CString::fromUtf8(joined);
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_LINE, "zh", text.GetString(), text.GetLength(), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        for (int32_t at : joins) EXPECT_TRUE(ubrk_isBoundary(it, at)) << "a line ends at " << at << " in:\n" << r.text;
        ubrk_close(it);
        for (const std::string& l : lines) {
            const std::u16string w = CString::fromUtf8(l).GetString();
            EXPECT_EQ(std::u16string(u"，。、）；：").find(w.front()), std::u16string::npos) << l;
            EXPECT_NE(w.back(), u'（') << l;
        }
    }
}

TEST(EndToEnd, TableColumnsComeFromEveryRowAndCellFillsLieUnderTheirText) {
    START_SITE();
    {
        // A first row of one cell over both columns: the answer's column is
        // still on screen, its yellow fill under its own words; the CSS
        // background of the block below is painted, under its words too.
        const BatchRun r = batch(url("cells.html"));
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.png);
        EXPECT_NE(r.text.find("A: Yes it is\n"), std::string::npos) << r.text;
        const ColourArea yellow = areaOf(*r.png, 0xFFFF00), cyan = areaOf(*r.png, 0x00FFFF);
        EXPECT_GT(yellow.count, 300);
        EXPECT_LT(yellow.box.right, 240);
        EXPECT_GT(yellow.inkInside, 30);
        EXPECT_GT(cyan.count, 300);
        EXPECT_GT(cyan.inkInside, 30);
    }
    {
        // An auto-width table whose words fit the screen is laid out within
        // it; border="0" draws no frame.
        const BatchRun r = batch(url("fit.html"));
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.png);
        for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
            const ColourArea a = areaOf(*r.png, c);
            EXPECT_GT(a.count, 100) << std::hex << c;
            EXPECT_LE(a.box.right, 240) << std::hex << c;
        }
    }
    {
        // White words on a blue cell stay white (white is a colour, not "no
        // colour"), and a table as wide as the screen wraps a cell's words
        // into its share instead of pushing its last column off the screen.
        const BatchRun r = batch(url("fills.html"));
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.png);
        const ColourArea blue = areaOf(*r.png, 0x0000FF), green = areaOf(*r.png, 0x00FF00);
        ASSERT_GT(blue.count, 300);
        int white = 0;
        for (int y = blue.box.top; y < blue.box.bottom; ++y)
            for (int x = blue.box.left; x < blue.box.right; ++x) white += rgbAt(*r.png, x, y) == 0xFFFFFF;
        EXPECT_GT(white, 40);
        EXPECT_GT(green.count, 300);
        EXPECT_LE(green.box.right, kPageRight);
        EXPECT_NE(r.text.find("Tomorrow"), std::string::npos) << r.text;
    }
    {
        // A table placed directly in a table (outside any cell) holds its
        // words: the paragraph after it comes below them, not over them.
        const BatchRun r = batch(url("nested.html"));
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(r.png);
        EXPECT_NE(r.text.find("bad\nafter\n"), std::string::npos) << r.text;
        // The ink reaches down two lines of text (14 px each and their
        // spacing), not one line of words drawn over each other.
        int first = -1, last = -1;
        for (int y = 0; y < 100; ++y)
            if (inkIn(*r.png, y, y + 1) > 0) {
                if (first < 0) first = y;
                last = y;
            }
        ASSERT_GE(first, 0);
        EXPECT_GT(last - first, 28) << first << " to " << last;
    }
    const BatchRun framed = batch(url("framed.html")), open = batch(url("frame.html"));
    ASSERT_TRUE(framed.png && open.png);
    EXPECT_GE(ruledRows(*framed.png, 40), 2);
    EXPECT_EQ(ruledRows(*open.png, 40), 0);
    EXPECT_NE(open.text.find("open table\n"), std::string::npos) << open.text;
}

// A style's background picture is fetched and painted behind its block: a
// 4 x 4 red picture (written by Python's zlib, not by this program) fills a
// block whose repeat is not given, and with repeat-x in a block more than
// 10 pixels taller than it, only a band of its own height across the top.
// The screenshot is read by the independent PNG probe down one column.
TEST(EndToEnd, StyleBackgroundPicturesArePaintedByTheirRepeatMode) {
    START_SITE();
    const std::string root = site().docRoot() + "/site/bgpic";
    std::filesystem::create_directories(root);
    vtest::writeFile(root + "/png.py", R"(import struct, sys, zlib
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
raw = b''.join(b'\x00' + b'\xff\x00\x00' * 4 for _ in range(4))
head = struct.pack('>IIBBBBB', 4, 4, 8, 2, 0, 0, 0)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)");
    const std::string make = "python3 '" + root + "/png.py' '" + root + "/red.png'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    vtest::writeFile(root + "/page.html",
                     "<html><head><title>Pictures</title></head><body>"
                     "<div style=\"background-image: url(red.png)\">one<br/>two<br/>three<br/>four</div>"
                     "<p>between</p>"
                     "<div style=\"background: url(red.png) repeat-x\">five<br/>six<br/>seven<br/>eight</div>"
                     "</body></html>");
    const vtest::AppRun r = vtest::runApp(site().url("/site/bgpic/page.html"));
    ASSERT_EQ(r.status, 0) << r.errors;
    std::vector<vtest::ProbePoint> column;
    for (int y = 0; y < kPageBottom; ++y) column.push_back({200, y});
    const std::vector<uint32_t> colours = vtest::probePng(r.screenshotPath(), column);
    // Runs of red rows, top to bottom: their lengths.
    std::vector<int> runs;
    for (int y = 0; y < kPageBottom; ++y) {
        if (colours[size_t(y)] != 0xFF0000u) continue;
        if (y == 0 || colours[size_t(y - 1)] != 0xFF0000u) runs.push_back(0);
        ++runs.back();
    }
    ASSERT_EQ(runs.size(), 2u) << r.text;
    EXPECT_GE(runs[0], 40) << "the first block, four lines high, red all down";
    EXPECT_EQ(runs[1], 4) << "the picture's own height across the top";
}

TEST(EndToEnd, CentredHeadingsAndParagraphsStayCentredAcrossLineBreaks) {
    START_SITE();
    const BatchRun r = batch(url("center.html"));
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.png);
    // Bands of rows with ink, each one a line of text.
    const std::vector<InkBand> bands = inkBands(*r.png);
    for (const InkBand& b : bands) {
        // Equal room on both sides of the page's width, to within the
        // rounding of a halved shift and the body's 3-pixel margin.
        EXPECT_LE(std::abs(b.left - (kPageRight - 1 - b.right)), 8)
            << "band at " << b.top << ": " << b.left << ".." << b.right;
    }
    EXPECT_EQ(bands.size(), 6u) << r.text;
}

TEST(EndToEnd, AListItemOpeningWithAParagraphKeepsItsMarkerAndHiddenTextIsNotDumped) {
    START_SITE();
    const BatchRun r = batch(url("lists.html"));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.text.find("\u25CF First item words\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\u25CF Second item\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\u25CF Third item\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Shown before\nShown after\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Hidden"), std::string::npos) << r.text;
    // Each marker stands beside its item's words, the one whose paragraph
    // has a top margin too: no band of inked rows holds a marker alone.
    ASSERT_TRUE(r.png);
    const std::vector<InkBand> bands = inkBands(*r.png);
    for (const InkBand& b : bands) EXPECT_GT(b.right, 40) << "band at " << b.top;
    EXPECT_EQ(bands.size(), 5u) << r.text;
}

// ---- the shell in this process

namespace {

class Browser {
public:
    explicit Browser(const std::string& address) {
        MUIApp::instance().configureScreen(240, 320, 96);
        startAppServices();
        CVorlaView::setHoldTime(0);
        window_ = platform::UiWindow::createHeadless(240, 320);
        view_ = std::make_unique<CVorlaView>(*window_, commandLineTarget(address), &env_);
        window_->invalidate();
    }
    ~Browser() {
        view_.reset();
        stopAppServices();
        EXPECT_TRUE(finishBackgroundWork(60000, false));  // the next test's browser uses the pool too
    }

    // Pumps until the shown page is the address and everything is idle (the
    // time only ends a failing test: a load on a busy machine is slow).
    bool waitFor(const std::string& address, uint32_t ms = 60000) {
        const uint32_t start = platform::tickCount();
        while (platform::ticksSince(start) < ms) {
            window_->runUntilIdle(200);
            if (browserSettled(*window_) && shownUrl() == address) {
                window_->sendPaint();
                return true;
            }
        }
        return false;
    }
    MZVPage* page() {
        MBrowserZone* z = MBrowserZone::current();
        return z ? z->currentPage() : nullptr;
    }
    std::string shownUrl() {
        MZVPage* p = page();
        return p ? p->request().url.toUtf8() : std::string();
    }
    std::string text() { return page() ? pageTextLines(*page()) : std::string(); }
    // The view point of the middle of the first region showing the words.
    bool find(const std::u16string& words, int* x, int* y) {
        MZVPage* p = page();
        if (!p) return false;
        auto g = p->lock();
        for (MRegion* r : p->regionsRef())
            if (r->getText().view().find(words) != std::u16string::npos) {
                *x = r->x + std::min(r->width / 2, 20);
                *y = r->y + r->height / 2 - p->scrollY;
                return true;
            }
        return false;
    }
    void tap(int x, int y) {
        window_->penDown(x, y);
        window_->penUp(x, y);
    }
    void command(int id, intptr_t argument = 0) { MUIApp::instance().sendCommand(id, argument, nullptr); }
    platform::UiWindow& window() { return *window_; }

private:
    MAppMainEnv env_;
    std::unique_ptr<platform::UiWindow> window_;
    std::unique_ptr<CVorlaView> view_;
};

}  // namespace

// A loader holding the page (a long page's last layout) does not hold up
// the user's thread: its paint is put off and comes once the page is free.
TEST(EndToEnd, APaintWaitsForNoLoaderAndDrawsOnceThePageIsFree) {
    START_SITE();
    Browser b(url("page.xhtml"));
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
    MZVPage* page = b.page();
    ASSERT_NE(page, nullptr);
    std::atomic<bool> held{false}, letGo{false}, gaveUp{false};
    std::thread loader([&] {
        auto g = page->lock();
        held = true;
        gaveUp = !vtest::waitFor([&] { return letGo.load(); });
    });
    ASSERT_TRUE(vtest::waitFor([&] { return held.load(); }));
    // Nor does a tick of the page's view (its pictures' next frame): it
    // comes back while the loader still holds the page.
    MBrowserZone::current()->onTimer(timer_id::kAnimation, 100, 0);
    EXPECT_FALSE(gaveUp.load());
    b.window().invalidate();
    // The loop's paint finds the page taken and gives the thread back.
    EXPECT_TRUE(b.window().runUntilIdle(20000));
    EXPECT_TRUE(b.window().hasTimer(timer_id::kRepaintOnce));
    letGo = true;
    loader.join();
    // Each paint put off asks again; one that draws asks no more.
    EXPECT_TRUE(vtest::waitFor([&] {
        b.window().runUntilIdle(200);
        return !b.window().hasTimer(timer_id::kRepaintOnce) && !b.window().isInvalid();
    }));
}

// A download that ends while the run looks for calm posts its news as its
// last act: the news counts as pending whenever the download counts as done.
TEST(EndToEnd, ADownloadEndingWhileTheRunLooksForCalmLeavesItsNewsPending) {
    START_SITE();
    Browser b(url("page.xhtml"));
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
    // The download ends just as it is asked about: its news goes out first.
    struct EndsWhenAsked : MCommandHandler {
        intptr_t handleCommand(int id, intptr_t, MZoneListener*) override {
            if (id != cmd::kDownloadsRunning) return -1;
            if (!posted) posted = IUIApp::instance().postCommand(cmd::kDownloadStatesChanged, 0, nullptr) == 1;
            return 0;
        }
        bool posted = false;
    } download;
    MCommandHandlerChain::instance().add(&download, true);
    EXPECT_FALSE(browserSettled(b.window()));
    EXPECT_TRUE(download.posted);
    // Once the news is served, all is calm.
    EXPECT_TRUE(vtest::waitFor([&] {
        b.window().runUntilIdle(200);
        return browserSettled(b.window());
    }));
    MCommandHandlerChain::instance().remove(&download);
}

TEST(EndToEnd, ALinkIsFollowedByPenAndByKeysAndBackAndForwardReturn) {
    START_SITE();
    Browser b(url("page.xhtml"));
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
    int x = 0, y = 0;
    ASSERT_TRUE(b.find(u"second page", &x, &y));
    b.tap(x, y);
    ASSERT_TRUE(b.waitFor(url("second.xhtml"))) << b.shownUrl();
    EXPECT_NE(b.text().find("This is the second page.\n"), std::string::npos) << b.text();

    b.command(cmd::kBack);
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
    EXPECT_NE(b.text().find("Fixture page\n"), std::string::npos);
    b.command(cmd::kForward);
    ASSERT_TRUE(b.waitFor(url("second.xhtml"))) << b.shownUrl();

    // Keys: the first focus step lands on the page's only link, Enter follows it.
    b.window().keyDown(0x28);
    b.window().keyUp(0x28);
    b.window().keyDown(0x0D);
    b.window().keyUp(0x0D);
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
}

TEST(EndToEnd, ASecondWindowOpensAndTheFirstComesBack) {
    START_SITE();
    Browser b(url("page.xhtml"));
    ASSERT_TRUE(b.waitFor(url("page.xhtml")));
    CString second = CString::fromUtf8(url("deck.wml"));
    b.command(cmd::kNewWindow, intptr_t(&second));
    ASSERT_TRUE(b.waitFor(url("deck.wml"))) << b.shownUrl();
    EXPECT_EQ(MWindowList::instance().count(), 2);
    EXPECT_EQ(MWindowList::instance().currentIndex(), 1);
    EXPECT_NE(b.text().find("First card words.\n"), std::string::npos) << b.text();

    b.command(cmd::kActivateWindowBase + 0);
    ASSERT_TRUE(b.waitFor(url("page.xhtml"))) << b.shownUrl();
    EXPECT_EQ(MWindowList::instance().currentIndex(), 0);
    EXPECT_NE(b.text().find("Fixture page\n"), std::string::npos);
}

TEST(EndToEnd, ADragScrollsTheLongPage) {
    START_SITE();
    Browser b(url("long.xhtml"));
    ASSERT_TRUE(b.waitFor(url("long.xhtml")));
    int x = 0, y = 0;
    ASSERT_TRUE(b.find(u"Line 1 of", &x, &y));
    const int before = y;
    b.window().penDown(120, 280);
    for (int py = 260; py >= 80; py -= 20) b.window().penMove(120, py);
    b.window().penUp(120, 80);
    b.window().runUntilIdle(2000);
    ASSERT_TRUE(b.page());
    EXPECT_GT(b.page()->scrollY, 100);
    ASSERT_TRUE(b.find(u"Line 1 of", &x, &y));
    EXPECT_LT(y, before - 100);  // the first line went up with the pen
}

// A quick stroke goes on scrolling after the pen lifts, slowing down, and
// never past the page's ends. The moves are 10 ms apart on the real clock,
// so the stroke has a speed to carry on with.
TEST(EndToEnd, AFlickScrollsOnAfterThePenLifts) {
    START_SITE();
    Browser b(url("long.xhtml"));
    ASSERT_TRUE(b.waitFor(url("long.xhtml")));
    ASSERT_TRUE(b.page());
    const int max = b.page()->getMaxScrollY();
    ASSERT_GT(max, 300);  // long enough to flick on
    auto flick = [&](int fromY, int toY) {
        b.window().penDown(120, fromY);
        b.window().runUntilIdle(200);
        const int step = toY < fromY ? -20 : 20;
        for (int y = fromY + step; y != toY + step; y += step) {
            platform::sleepMs(10);
            b.window().penMove(120, y);
            b.window().runUntilIdle(200);
        }
        b.window().penUp(120, toY);
        // Pumps until the scroll position has held still for 300 ms.
        int last = b.page()->scrollY;
        uint32_t still = platform::tickCount();
        const uint32_t start = still;
        while (platform::ticksSince(still) < 300 && platform::ticksSince(start) < 10000) {
            b.window().runUntilIdle(50);
            platform::sleepMs(5);
            if (b.page()->scrollY != last) {
                last = b.page()->scrollY;
                still = platform::tickCount();
            }
        }
        return b.page()->scrollY;
    };
    // Up by 80 pixels: the page goes on well past the 80.
    const int after = flick(280, 200);
    EXPECT_GT(after, 2 * 80);
    EXPECT_LE(after, max);
    // Flicks towards the end stop at it; back towards the top stop at 0.
    int y = after;
    for (int i = 0; i < 6 && y < max; ++i) y = flick(280, 200);
    EXPECT_EQ(y, max);
    b.window().sendPaint();
    int x = 0, lineY = 0;
    ASSERT_TRUE(b.find(u"Line 60 of", &x, &lineY));
    EXPECT_LT(lineY, b.window().height());  // the last line is on screen
    for (int i = 0; i < 6 && y > 0; ++i) y = flick(100, 180);
    EXPECT_EQ(y, 0);
}

// The window's zoom commands, sent through the command chain, reach the shown
// page's zoom pair within its limits; zooming back shows the same pixels.
TEST(EndToEnd, ZoomCommandsStepThePageAndZoomingBackRestoresIt) {
    START_SITE();
    Browser b(url("page.xhtml"));
    ASSERT_TRUE(b.waitFor(url("page.xhtml")));
    ASSERT_TRUE(b.page());
    auto shot = [&] {
        b.window().runUntilIdle(2000);
        b.window().sendPaint();
        const platform::Surface& s = b.window().frameBuffer();
        return std::vector<uint32_t>(s.pixels(), s.pixels() + size_t(s.width()) * size_t(s.height()));
    };
    const std::vector<uint32_t> original = shot();
    const int n0 = b.page()->zoomN, d = b.page()->zoomD;
    ASSERT_EQ(n0, 0);
    ASSERT_GT(d, 5);

    b.command(cmd::kZoomFirst, -1);  // one step in
    EXPECT_EQ(b.page()->zoomN, -1);
    // A markup page is laid out here, not by the service: it is drawn at its
    // own size whatever its zoom pair, so taps keep landing where they show.
    EXPECT_TRUE(shot() == original);
    // In to the limit 5 - d, and no further.
    for (int i = 0; i < d + 3; ++i) b.command(cmd::kZoomFirst, -1);
    EXPECT_EQ(b.page()->zoomN, 5 - d);
    EXPECT_EQ(b.page()->zoomD, d);
    // Out again, to the page's maximum (0 for a page that sets none).
    for (int i = 0; i < d + 3; ++i) b.command(cmd::kZoomFirst, 1);
    EXPECT_EQ(b.page()->zoomN, 0);
    // Around a point, one step in, and back out.
    int at[3] = {0, 100, 100};
    b.command(cmd::kZoomLast, intptr_t(at));
    EXPECT_EQ(b.page()->zoomN, -1);
    at[0] = 1;
    b.command(cmd::kZoomLast, intptr_t(at));
    EXPECT_EQ(b.page()->zoomN, 0);
    EXPECT_EQ(b.page()->scrollX, 0);
    EXPECT_EQ(b.page()->scrollY, 0);
    EXPECT_TRUE(shot() == original);
    // The shown page is still the page, with its text.
    EXPECT_NE(b.text().find("Fixture page\n"), std::string::npos);
}

// The demo site the start page links to, read from its files,
// whose relative links lead to the files beside it.
TEST(EndToEnd, TheDemoSiteBrowsesFromItsFiles) {
    const std::string demo = std::string("file://") + VORLA_SOURCE_DIR + "/resources/demo/";
    Browser b(demo + "index.xhtml");
    ASSERT_TRUE(b.waitFor(demo + "index.xhtml")) << b.shownUrl();
    EXPECT_NE(b.text().find("Welcome to vorla\n"), std::string::npos) << b.text();
    EXPECT_NE(b.text().find("Grüße · 你好 · Привет\n"), std::string::npos) << b.text();
    int x = 0, y = 0;
    ASSERT_TRUE(b.find(u"A WML deck", &x, &y));
    b.tap(x, y);
    ASSERT_TRUE(b.waitFor(demo + "deck.wml")) << b.shownUrl();
    EXPECT_NE(b.text().find("This is the first card of a deck.\n"), std::string::npos) << b.text();
}

// Ending the program while a page hangs on a server that never answers:
// the load is cancelled and its thread ends before the program's state goes.
TEST(EndToEnd, TheProgramEndsCleanlyWhileAPageHangs) {
    static vtest::ScriptPeer stall;
    VORLA_START_PEER(stall);
    vtest::TempDir dir("vorla-e2e");
    const std::string address = stall.url("/stall-head");
    const std::string profile = dir.file("p");
    std::vector<char*> argv;
    std::vector<std::string> args = {VORLA_APP, "--headless", "--profile", profile, address};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VORLA_APP, nullptr, nullptr, argv.data(), environ), 0);
    // Well into the load: the server holds the request.
    const bool asked = vtest::waitFor([&] { return !stall.requests().empty(); }, 60000);
    const uint32_t start = platform::tickCount();
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(asked) << "the page was never asked for";
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);  // a sanitizer report would end it otherwise
    // The cancel reached the hung read: waiting it out would take the
    // transport's 20 s body wait at the least.
    EXPECT_LT(platform::ticksSince(start), 12000u);
}

// A deck's link to its own card shows that card, and only its words.
TEST(EndToEnd, ACardLinkShowsTheOtherCardOnly) {
    START_SITE();
    Browser b(url("deck.wml"));
    ASSERT_TRUE(b.waitFor(url("deck.wml")));
    int x = 0, y = 0;
    ASSERT_TRUE(b.find(u"To card two", &x, &y));
    b.tap(x, y);
    ASSERT_TRUE(vtest::waitFor([&] {
        b.window().runUntilIdle(100);
        return b.text().find("Second card words.\n") != std::string::npos;
    })) << b.text();
    EXPECT_EQ(b.text().find("First card words."), std::string::npos) << b.text();
}

// A mistyped port makes the address invalid: the server at the digits before
// the letter gets nothing and the error page says the name could not be
// used (the same address with a good port shows the peer's page).
TEST(EndToEnd, AnAddressWithABadPortReachesNoServer) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    const std::string page = "<html><body><p>Reached the peer.</p></body></html>";
    peer.setCanned("page", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n" + page);
    const std::string port = std::to_string(peer.port());
    BatchRun shown = batch("http://127.0.0.1:" + port + "/raw/page");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.text.find("Reached the peer."), std::string::npos) << shown.text;
    const size_t before = peer.requests().size();
    ASSERT_GE(before, 1u);

    BatchRun bad = batch("http://127.0.0.1:" + port + "o/raw/page");
    EXPECT_EQ(peer.requests().size(), before);
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.text.find("Reached the peer."), std::string::npos) << bad.text;
    EXPECT_NE(bad.text.find("Error code:-9001"), std::string::npos) << bad.text;
    ASSERT_TRUE(bad.png);
    EXPECT_GT(inkIn(*bad.png, 0, 40), 200);  // the error page's heading
}

// In a web address a "\" is a "/", as browsers read it: the host ends
// there, so "http://bank\@other/" asks the bank, never the other site its
// user-info part seems to name.
TEST(EndToEnd, ABackslashEndsTheHostOfAWebAddress) {
    static vtest::ScriptPeer bank;
    VORLA_START_PEER(bank);
    static vtest::ScriptPeer other;
    VORLA_START_PEER(other);
    const std::string page = "<html><body><p>The bank's page.</p></body></html>";
    bank.setCanned("page", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n" + page);
    const std::string bankHost = "127.0.0.1:" + std::to_string(bank.port());
    const std::string otherHost = "127.0.0.1:" + std::to_string(other.port());
    batch("http://" + bankHost + "\\@" + otherHost + "/raw/page");
    EXPECT_TRUE(other.requests().empty());
    const std::vector<vtest::ScriptPeer::Request> asked = bank.received();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target.rfind("/@", 0), 0u) << asked[0].target;

    const BatchRun shown = batch("http://" + bankHost + "\\raw\\page");
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.text.find("The bank's page."), std::string::npos) << shown.text;
}
