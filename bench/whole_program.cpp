// The whole program against text browsers, like for like: each run starts a
// process cold (a fresh profile folder for ours), fetches one generated page
// from a loopback nginx that this program starts, lays it out, writes its
// text and ends. The pages without pictures make one request on every side;
// the picture pages (the mobile portal page with eight small PNGs, at the
// sizes up to 1 MB, where a phone meets most pages) also make ours fetch and
// decode the pictures, which the text browsers leave alone. Ours is
// `vorla --headless --screen 240x320 --dump-text`; the references are
// `links2 -dump`, `w3m -dump` and `lynx -dump` (whichever are installed).
//
// The pages hold what mobile sites serve (bench_pages.h): an XHTML page of
// paragraphs with links, lists of links, small tables, forms with fields and
// buttons, a style sheet and Chinese text; and a WML deck of cards with
// variables, fields and tasks, which only ours reads (its rows have no
// reference). Sizes of 100 KB, 1 MB, 4 MB and 16 MB; the runs are
// interleaved (size by size, the tools in a rotating order) and the medians
// of wall time, CPU time (user + system, all threads) and peak resident
// memory are printed with their ratios and with the cost per MB of page,
// so that a cost that grows faster than the page shows at once, the page
// faults as minor/major counts beside the peak RSS, and the machine's load
// beside every ratio; then how long the program takes to end after the
// settings page, and the goals set for the program.
//
// VORLA_BENCH_RUNS sets the runs per tool and size (at least 7 by default);
// VORLA_BENCH_SIZES (e.g. "1,16", in MB; 0.1 for 100 KB) picks sizes;
// VORLA_BENCH_REFS (e.g. "links2") picks references (lynx takes minutes a
// run at 16 MB).
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_process.h"
#include "bench/bench_pages.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;
using vbench::runOnce;
using vbench::Sample;

constexpr int kDefaultRuns = 7;

bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Tool {
    Tool(std::string n, std::vector<std::string> args) : name(std::move(n)), argsBeforeUrl(std::move(args)) {}
    std::string name;
    std::vector<std::string> argsBeforeUrl;
    std::vector<double> wall, cpu, rss, minor, major;
    int failed = 0;
    double mWall() const { return median(wall); }
    double mCpu() const { return median(cpu); }
    double mRss() const { return median(rss); }
};

// The last line each page's text ends with: a run whose dump lacks it did
// not show the whole page.
const char* lastLine(vbench::PageKind kind) { return kind == vbench::PageKind::Deck ? "END OF DECK" : "END OF PAGE"; }

const char* kindName(vbench::PageKind kind) {
    return kind == vbench::PageKind::Deck ? "WML " : kind == vbench::PageKind::Mobile ? "pics " : "XHTML ";
}

bool dumpEndsWith(const std::string& path, const char* line) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    in.seekg(std::max<std::streamoff>(0, size - 4096));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tail.find(line) != std::string::npos;
}

struct Page {
    vbench::PageKind kind;
    double mb;
    std::string file;
    std::string label() const { return kindName(kind) + vbench::sizeName(mb); }
};

// One run that also notes when the dump file first appears: the program
// writes it once the last scripted line has settled, so the time from then
// to the process's end is what the user waits after the last action.
bool runWatchingDump(const std::vector<std::string>& args, const std::string& dump, double* wall, double* tail) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = vbench::startQuiet(args);
    if (pid < 0) return false;
    std::chrono::steady_clock::time_point written{};
    int st = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0) return false;
        if (written == std::chrono::steady_clock::time_point{} && fs::exists(dump))
            written = std::chrono::steady_clock::now();
        usleep(500);
    }
    const auto end = std::chrono::steady_clock::now();
    if (written == std::chrono::steady_clock::time_point{}) written = end;
    *wall = std::chrono::duration<double>(end - t0).count();
    *tail = std::chrono::duration<double>(end - written).count();
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}
}  // namespace

int main() {
    int runs = kDefaultRuns;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    const std::vector<double> sizesMb = vbench::sizesFromEnv({0.1, 1, 4, 16});
    std::vector<Page> pages;
    for (double mb : sizesMb) {
        const std::string n = std::to_string(pages.size());
        pages.push_back({vbench::PageKind::Mixed, mb, "/page" + n + ".xhtml"});
        pages.push_back({vbench::PageKind::Deck, mb, "/deck" + n + ".wml"});
        if (mb <= 1) pages.push_back({vbench::PageKind::Mobile, mb, "/mobile" + n + ".xhtml"});
    }

    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; text/vnd.wap.wml wml; image/png png; }\n",
                     [&](const std::string& d) {
                         for (const Page& p : pages)
                             vbench::writeBenchPage(d + p.file, size_t(p.mb * 1024 * 1024), p.kind);
                         vbench::writeMobilePictures(d, compress2, crc32);
                     })) {
        std::fprintf(stderr, "whole_program: nginx did not start\n");
        return 1;
    }
    const std::string work = nginx.dir.string();

    std::vector<std::string> refs;
    const char* wanted = std::getenv("VORLA_BENCH_REFS");
    for (const char* t : {"links2", "w3m", "lynx"})
        if (installed(t) && (!wanted || !*wanted ||
                             ("," + std::string(wanted) + ",").find("," + std::string(t) + ",") != std::string::npos))
            refs.push_back(t);

    std::printf("whole program, cold, one generated page from a loopback nginx; medians of %d runs\n", runs);
    std::printf(
        "(vorla --headless --screen 240x320 --dump-text, fresh profile each run; references: -dump;\n"
        " the WML deck only for vorla; per MB: wall and CPU seconds for each MB of page)\n\n");
    std::printf("%-12s %-8s %8s %8s %8s %12s %9s %9s   %-s\n", "page", "program", "wall s", "CPU s", "RSS MB",
                "faults k", "wall s/MB", "CPU s/MB", "vorla / it: wall  CPU  RSS (load)");
    std::vector<std::vector<Tool>> results;
    for (const Page& page : pages) {
        const std::string url = nginx.url(page.file);
        std::vector<Tool> tools;
        tools.emplace_back("vorla", std::vector<std::string>{});
        if (page.kind != vbench::PageKind::Deck)
            for (const std::string& r : refs) tools.emplace_back(r, std::vector<std::string>{r, "-dump"});
        int cut = 0;
        for (int run = 0; run < runs; ++run) {
            for (size_t k = 0; k < tools.size(); ++k) {
                Tool& t = tools[(k + size_t(run)) % tools.size()];
                std::vector<std::string> args = t.argsBeforeUrl;
                const std::string profile = work + "/profile-" + std::to_string(run);
                const std::string dump = work + "/dump.txt";
                if (t.name == "vorla") {
                    fs::remove_all(profile);
                    fs::remove(dump);
                    args = {VORLA_APP,     "--headless", "--profile",         profile, "--screen", "240x320",
                            "--dump-text", dump,         "--exit-when-loaded"};
                }
                args.push_back(url);
                Sample s;
                if (!runOnce(args, &s)) {
                    ++t.failed;
                    continue;
                }
                if (t.name == "vorla" && !dumpEndsWith(dump, lastLine(page.kind))) ++cut;
                t.wall.push_back(s.wall);
                t.cpu.push_back(s.cpu);
                t.rss.push_back(s.rssMb);
                t.minor.push_back(s.minorFaults / 1000);
                t.major.push_back(s.majorFaults / 1000);
                if (t.name == "vorla") fs::remove_all(profile);
            }
        }
        const Tool& ours = tools[0];
        for (const Tool& t : tools) {
            char faults[32];
            std::snprintf(faults, sizeof faults, "%.1f/%.1f", median(t.minor), median(t.major));
            std::printf("%-12s %-8s %8.3f %8.3f %8.1f %12s %9.3f %9.3f", page.label().c_str(), t.name.c_str(),
                        t.mWall(), t.mCpu(), t.mRss(), faults, t.mWall() / page.mb, t.mCpu() / page.mb);
            if (&t != &ours && t.mWall() > 0)
                std::printf("   %16.2f %4.2f %4.2f (%.2f)", ours.mWall() / t.mWall(), ours.mCpu() / t.mCpu(),
                            ours.mRss() / t.mRss(), vbench::loadNow());
            if (t.failed) std::printf("   (%d runs failed)", t.failed);
            if (&t == &ours && cut) std::printf("   (%d runs lack the last line)", cut);
            std::printf("\n");
        }
        std::fflush(stdout);
        results.push_back(std::move(tools));
    }

    // Start-up alone: --version against lynx's.
    Tool version{"vorla", {}}, lynxVersion{"lynx", {}};
    const bool haveLynx = installed("lynx");
    for (int run = 0; run < std::max(runs, 11); ++run) {
        Sample s;
        if (runOnce({VORLA_APP, "--version"}, &s)) version.wall.push_back(s.wall), version.rss.push_back(s.rssMb);
        if (haveLynx && runOnce({"lynx", "--version"}, &s))
            lynxVersion.wall.push_back(s.wall), lynxVersion.rss.push_back(s.rssMb);
    }
    std::printf("\n--version: vorla %.1f ms %.1f MB", version.mWall() * 1000, version.mRss());
    if (haveLynx)
        std::printf(", lynx %.1f ms %.1f MB, ratio %.2f (goal: at most 2)", lynxVersion.mWall() * 1000,
                    lynxVersion.mRss(), version.mWall() / lynxVersion.mWall());
    std::printf("\n");

    // The exit after the settings page: it asks the desktop which browser
    // is the default on a worker, and the user must not wait for that when
    // leaving. Against a page that asks nothing (help), same start page,
    // fresh profile each run; "tail" is from the page's text being written
    // (the last line settled) to the process's end.
    const std::string startUrl = nginx.url(pages.front().file);
    std::vector<double> setWall, setTail, helpWall, helpTail;
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            const bool settings = (which + run) % 2 == 0;
            const std::string profile = work + "/exit-profile", dump = work + "/exit-dump.txt",
                              script = work + "/exit-script.txt";
            fs::remove_all(profile);
            fs::remove(dump);
            std::ofstream(script) << (settings ? "open ext:page:sysset\n" : "open ext:page:help\n");
            double wall = 0, tail = 0;
            if (runWatchingDump({VORLA_APP, "--headless", "--profile", profile, "--screen", "240x320", "--input",
                                 script, "--dump-text", dump, "--exit-when-loaded", startUrl},
                                dump, &wall, &tail)) {
                (settings ? setWall : helpWall).push_back(wall);
                (settings ? setTail : helpTail).push_back(tail);
            }
            fs::remove_all(profile);
        }
    }
    std::printf(
        "exit: after the settings page %.1f ms from the last line to the end (run %.0f ms), "
        "after the help page %.1f ms (run %.0f ms)\n",
        median(setTail) * 1000, median(setWall) * 1000, median(helpTail) * 1000, median(helpWall) * 1000);

    // The goals, where the sizes and links2 were measured.
    auto find = [&](vbench::PageKind kind, double mb) -> const std::vector<Tool>* {
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].kind == kind && pages[i].mb == mb) return &results[i];
        return nullptr;
    };
    auto links = [](const std::vector<Tool>& ts) -> const Tool* {
        for (const Tool& t : ts)
            if (t.name == "links2") return &t;
        return nullptr;
    };
    std::printf("goals (load %.2f):\n", vbench::loadNow());
    // The pages a phone meets most, with their pictures: close to links2.
    for (double mb : {0.1, 1.0}) {
        const std::vector<Tool>* r = find(vbench::PageKind::Mobile, mb);
        const Tool* l = r ? links(*r) : nullptr;
        if (!l) continue;
        const Tool& o = (*r)[0];
        std::printf("  pics  %-6s CPU %.2fx links2 (goal: at most 1.2), RSS %.2fx links2 (goal: at most 1.1)\n",
                    vbench::sizeName(mb).c_str(), o.mCpu() / l->mCpu(), o.mRss() / l->mRss());
    }
    // The large pages: at or below links2.
    for (double mb : {4.0, 16.0}) {
        const std::vector<Tool>* r = find(vbench::PageKind::Mixed, mb);
        const Tool* l = r ? links(*r) : nullptr;
        if (!l) continue;
        const Tool& o = (*r)[0];
        std::printf("  XHTML %-6s wall %.2fx links2, CPU %.2fx links2, RSS %.2fx links2 (goal: at most 1 each)",
                    vbench::sizeName(mb).c_str(), o.mWall() / l->mWall(), o.mCpu() / l->mCpu(), o.mRss() / l->mRss());
        if (mb == 16.0)
            std::printf(", RSS %.1f bytes a page byte (goal: under 10)", o.mRss() * 1024 * 1024 / double(16 << 20));
        std::printf("\n");
    }
    std::printf("  exit after the settings page: %.1f ms (goal: at most 100)\n", median(setTail) * 1000);
    for (vbench::PageKind kind : {vbench::PageKind::Mixed, vbench::PageKind::Deck}) {
        const std::vector<Tool>*one = find(kind, 1), *sixteen = find(kind, 16);
        if (!one || !sixteen) continue;
        const double perMbOne = (*one)[0].mCpu(), perMbSixteen = (*sixteen)[0].mCpu() / 16;
        std::printf("  %s CPU per MB: %.3f s at 1 MB, %.3f s at 16 MB, %.2fx (goal: at most 1.5)\n",
                    kind == vbench::PageKind::Deck ? "WML  " : "XHTML", perMbOne, perMbSixteen,
                    perMbOne > 0 ? perMbSixteen / perMbOne : 0);
    }
    return 0;
}
