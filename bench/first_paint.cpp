// Time from opening a page to its first paint, for the whole program: the
// browser started headless on a page served by a loopback nginx that this
// program starts, until it has shown the page (its pictures too) and written
// the view as PNG, against `w3m -dump` and `links2 -dump` of the same URL
// (text browsers that also fetch, parse and lay the page out; whichever are
// installed). The pages: a 1 MB XHTML page of paragraphs, and the mobile
// portal page (CSS boxes, forms, tables, eight small PNG pictures) at
// 100 KB and 1 MB, as phones meet them. Every run is a cold process start
// on a fresh profile folder (nothing cached from the run before), the
// programs interleaved; medians of the runs are printed with the peak RSS
// and the page faults (minor/major), and the machine's load beside every
// ratio.
//
// VORLA_BENCH_RUNS sets the runs (7 by default).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_pages.h"
#include "bench/bench_process.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;

constexpr int kDefaultRuns = 7;
constexpr size_t kPageBytes = 1 << 20;

std::string bigPage() {
    std::mt19937 rng(3);
    std::string s = vbench::kPageHead;
    for (int n = 0; s.size() < kPageBytes; ++n) vbench::appendParagraph(s, n, rng);
    return s + vbench::kPageTail;
}

bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Figures {
    std::string name;
    std::vector<double> wall, rss, minor, major;
    int failed = 0;
};

struct Page {
    std::string label, file;
};

}  // namespace

int main() {
    int runs = kDefaultRuns;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    const std::vector<Page> pages = {
        {"1 MB text", "/big.xhtml"}, {"100 KB pics", "/mobile-100k.xhtml"}, {"1 MB pics", "/mobile-1m.xhtml"}};
    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; image/png png; }\n",
                     [](const std::string& d) {
                         std::ofstream(d + "/big.xhtml", std::ios::binary) << bigPage();
                         vbench::writeBenchPage(d + "/mobile-100k.xhtml", 100 * 1024, vbench::PageKind::Mobile);
                         vbench::writeBenchPage(d + "/mobile-1m.xhtml", 1 << 20, vbench::PageKind::Mobile);
                         vbench::writeMobilePictures(d, compress2, crc32);
                     })) {
        std::fprintf(stderr, "first_paint: nginx did not start\n");
        return 1;
    }
    std::vector<std::string> refs;
    for (const char* t : {"w3m", "links2"})
        if (installed(t)) refs.push_back(t);

    const std::string profile = (nginx.dir / "profile").string(), shot = (nginx.dir / "view.png").string();
    std::printf("open to first paint at 480x640, cold starts on a fresh profile, medians of %d runs;\n", runs);
    std::printf("references: -dump of the same URL; faults: minor/major, thousands\n");
    std::printf("%-12s %-7s %9s %8s %13s   %-s\n", "page", "program", "wall ms", "RSS MB", "faults k",
                "vorla / it (load)");
    for (const Page& page : pages) {
        const std::string url = nginx.url(page.file);
        std::vector<Figures> tools{{"vorla", {}, {}, {}, {}, 0}};
        for (const std::string& r : refs) tools.push_back({r, {}, {}, {}, {}, 0});
        for (int run = 0; run < runs; ++run) {
            for (size_t k = 0; k < tools.size(); ++k) {
                Figures& t = tools[(k + size_t(run)) % tools.size()];
                std::vector<std::string> args = {t.name, "-dump", url};
                if (t.name == "vorla") {
                    fs::remove_all(profile);
                    args = {VORLA_APP,      "--headless", "--profile",          profile, "--screen", "480x640",
                            "--screenshot", shot,         "--exit-when-loaded", url};
                }
                vbench::Sample s;
                if (vbench::runOnce(args, &s)) {
                    t.wall.push_back(s.wall * 1000);
                    t.rss.push_back(s.rssMb);
                    t.minor.push_back(s.minorFaults / 1000);
                    t.major.push_back(s.majorFaults / 1000);
                } else {
                    ++t.failed;
                }
            }
        }
        fs::remove_all(profile);
        const Figures& ours = tools[0];
        for (const Figures& t : tools) {
            std::printf("%-12s %-7s %9.1f %8.1f %8.1f/%.1f", page.label.c_str(), t.name.c_str(), median(t.wall),
                        median(t.rss), median(t.minor), median(t.major));
            if (&t != &ours && median(t.wall) > 0)
                std::printf("   wall %.2f, RSS %.2f (load %.2f)", median(ours.wall) / median(t.wall),
                            median(ours.rss) / median(t.rss), vbench::loadNow());
            if (t.failed) std::printf("   (%d runs failed)", t.failed);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
