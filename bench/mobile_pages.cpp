// Mobile portal pages, whole program against links2: what a page costs in
// time and memory, cold, like for like.
//
// The pages (bench_pages.h, PageKind::Mobile) hold bordered and shaded CSS
// boxes with headings, English and Chinese text, links, lists, tables,
// forms and eight small PNG pictures, at 100 KB, 1, 4 and 16 MB, served by a
// loopback nginx this program starts. Each run starts a process cold: ours
// is `vorla --headless --screen 240x320 --dump-text --exit-when-loaded` on a
// fresh profile (it also fetches the eight pictures), the reference
// `links2 -dump` (text only). Runs are interleaved, the order of the two
// turning each run; the medians of wall time, CPU time (user + system), peak
// resident memory and page faults (minor/major) are printed with their
// ratios and the machine's load beside them, and the
// memory per MB of page (peak over the page size, and the growth from 1 to
// 16 MB per MB added).
//
// Resize: the same load with a script of resizes (240x320 to 320x240 and
// back, kResizes in all) against the load alone; the difference in CPU and
// wall time over the number of resizes is the cost of one, each laid out
// again and painted.
//
// Stall: the longest single step of the user's thread (one message served,
// nested ones and waits left out) in each load alone, from the program's
// step log (VORLA_UI_STEP_LOG); the median and the worst over the runs.
//
// VORLA_BENCH_RUNS sets the runs (7 by default); VORLA_BENCH_SIZES (e.g.
// "1,16", in MB; 0.1 for 100 KB) picks the sizes; VORLA_BENCH_APP another
// build of the program to measure (an older one, say).
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_pages.h"
#include "bench/bench_process.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;
using vbench::runOnce;
using vbench::Sample;

constexpr int kDefaultRuns = 7;
constexpr int kResizes = 6;

struct Figures {
    std::vector<double> wall, cpu, rss, faults, minor, major;
    int failed = 0;
    void add(const Sample& s) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        rss.push_back(s.rssMb);
        faults.push_back(s.faults);
        minor.push_back(s.minorFaults / 1000);
        major.push_back(s.majorFaults / 1000);
    }
    // Minor/major faults in thousands.
    std::string faultText() const {
        char b[48];
        std::snprintf(b, sizeof b, "%.1f/%.1f", median(minor), median(major));
        return b;
    }
};

bool dumpEndsWith(const std::string& path, const char* line) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    in.seekg(std::max<std::streamoff>(0, size - 4096));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tail.find(line) != std::string::npos;
}

// The longest step the step log names: its last line, the longest so far.
double longestStep(const std::string& path) {
    std::ifstream in(path);
    double longest = -1;
    for (std::string line; std::getline(in, line);) longest = std::atof(line.c_str());
    return longest;
}

bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main() {
    int runs = kDefaultRuns;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    const std::vector<double> sizesMb = vbench::sizesFromEnv({0.1, 1, 4, 16});
    if (!installed("links2")) {
        std::printf("mobile pages: links2 is not installed; nothing to compare with\n");
        return 0;
    }
    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; image/png png; }\n",
                     [&](const std::string& d) { vbench::writeMobilePages(d, sizesMb, compress2, crc32); })) {
        std::fprintf(stderr, "mobile pages: nginx did not start\n");
        return 1;
    }
    const std::string work = nginx.dir.string();
    std::string app = VORLA_APP;
    if (const char* a = std::getenv("VORLA_BENCH_APP"); a && *a) app = a;
    {
        std::ofstream script(work + "/resize.txt");
        for (int i = 0; i < kResizes; ++i) script << (i % 2 ? "resize 240 320\n" : "resize 320 240\n");
    }

    std::printf(
        "mobile pages (CSS boxes, CJK, links, lists, tables, forms, 8 PNGs), cold, loopback nginx;\n"
        "medians of %d interleaved runs; vorla on a fresh profile each run, links2 -dump\n\n",
        runs);
    std::printf("%-7s %-7s %8s %8s %8s %12s %8s   %-s\n", "page", "program", "wall s", "CPU s", "RSS MB", "faults k",
                "MB/MB", "vorla / links2: wall  CPU  RSS  faults (load)");

    struct Row {
        double mb;
        Figures ours, links, resized;
        std::vector<double> stalls;
    };
    std::vector<Row> rows;
    const bool wantResize = true;
    for (size_t i = 0; i < sizesMb.size(); ++i) {
        const double mb = sizesMb[i];
        const std::string url = nginx.url("/mobile" + std::to_string(i) + ".xhtml");
        const bool resize = wantResize && (mb == 1 || mb == 16);
        Row row{mb, {}, {}, {}, {}};
        int cut = 0;
        for (int run = 0; run < runs; ++run) {
            // Three kinds of run, their order turning with the run.
            const int kinds = resize ? 3 : 2;
            for (int k = 0; k < kinds; ++k) {
                const int kind = (k + run) % kinds;
                Sample s;
                if (kind == 1) {
                    if (runOnce({"links2", "-dump", url}, &s))
                        row.links.add(s);
                    else
                        ++row.links.failed;
                    continue;
                }
                const std::string profile = work + "/profile";
                const std::string dump = work + "/dump.txt";
                fs::remove_all(profile);
                fs::remove(dump);
                std::vector<std::string> args = {app,           "--headless", "--profile",
                                                 profile,       "--screen",   "240x320",
                                                 "--dump-text", dump,         "--exit-when-loaded"};
                if (kind == 2) args.insert(args.end(), {"--input", work + "/resize.txt"});
                args.push_back(url);
                Figures& f = kind == 2 ? row.resized : row.ours;
                const std::string steps = work + "/steps.txt";
                fs::remove(steps);
                if (kind == 0) setenv("VORLA_UI_STEP_LOG", steps.c_str(), 1);
                const bool ran = runOnce(args, &s);
                unsetenv("VORLA_UI_STEP_LOG");
                if (!ran) {
                    ++f.failed;
                } else {
                    if (!dumpEndsWith(dump, "END OF PAGE")) ++cut;
                    f.add(s);
                    if (kind == 0 && longestStep(steps) >= 0) row.stalls.push_back(longestStep(steps));
                }
                fs::remove_all(profile);
            }
        }
        const Figures& o = row.ours;
        const Figures& l = row.links;
        const std::string name = vbench::sizeName(mb);
        std::printf("%-7s %-7s %8.3f %8.3f %8.1f %12s %8.1f", name.c_str(), "vorla", median(o.wall), median(o.cpu),
                    median(o.rss), o.faultText().c_str(), median(o.rss) / mb);
        if (o.failed) std::printf("   (%d runs failed)", o.failed);
        if (cut) std::printf("   (%d runs lack the last line)", cut);
        std::printf("\n%-7s %-7s %8.3f %8.3f %8.1f %12s %8.1f   %21.2f %4.2f %4.2f %4.2f (%.2f)", name.c_str(),
                    "links2", median(l.wall), median(l.cpu), median(l.rss), l.faultText().c_str(), median(l.rss) / mb,
                    median(o.wall) / median(l.wall), median(o.cpu) / median(l.cpu), median(o.rss) / median(l.rss),
                    median(o.faults) / median(l.faults), vbench::loadNow());
        if (l.failed) std::printf("   (%d runs failed)", l.failed);
        std::printf("\n");
        std::fflush(stdout);
        rows.push_back(std::move(row));
    }

    auto find = [&](double mb) -> const Row* {
        for (const Row& r : rows)
            if (r.mb == mb) return &r;
        return nullptr;
    };
    std::printf("\nmemory per MB of page added (1 MB to 16 MB):");
    if (const Row* one = find(1), *sixteen = find(16); one && sixteen)
        std::printf(" vorla %.1f MB, links2 %.1f MB\n", (median(sixteen->ours.rss) - median(one->ours.rss)) / 15,
                    (median(sixteen->links.rss) - median(one->links.rss)) / 15);
    else
        std::printf(" (needs both sizes)\n");

    std::printf("resize (the load with %d resizes less the load alone, over %d):\n", kResizes, kResizes);
    for (const Row& r : rows) {
        if (r.resized.cpu.empty()) continue;
        const double cpu = (median(r.resized.cpu) - median(r.ours.cpu)) / kResizes * 1000;
        const double wall = (median(r.resized.wall) - median(r.ours.wall)) / kResizes * 1000;
        std::printf("  %-6s %6.0f ms CPU, %6.0f ms wall a resize%s\n", vbench::sizeName(r.mb).c_str(), cpu, wall,
                    r.mb == 16 ? " (goal: within 100 ms)" : "");
    }

    std::printf("longest step of the user's thread in a load (median, worst; goal: within 50 ms at 16 MB):\n");
    for (const Row& r : rows)
        if (!r.stalls.empty())
            std::printf("  %-6s %6.0f ms, %6.0f ms\n", vbench::sizeName(r.mb).c_str(), median(r.stalls),
                        *std::max_element(r.stalls.begin(), r.stalls.end()));

    std::printf("goals (vorla / links2, at most 1; load %.2f now):\n", vbench::loadNow());
    for (const Row& r : rows) {
        std::printf("  %-6s CPU %.2f, wall %.2f", vbench::sizeName(r.mb).c_str(),
                    median(r.ours.cpu) / median(r.links.cpu), median(r.ours.wall) / median(r.links.wall));
        if (r.mb >= 1) std::printf(", peak RSS %.2f", median(r.ours.rss) / median(r.links.rss));
        std::printf("\n");
    }
    return 0;
}
