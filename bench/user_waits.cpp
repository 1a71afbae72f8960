// What a user waits for on the picture pages, measured inside the program as
// the user waits, not as the difference of whole-process runs.
//
// The pages are the mobile portal pages of bench_pages.h (CSS boxes, Chinese
// text, links, lists, tables, forms, eight small PNGs) at 1 and 16 MB by
// default, served by a loopback nginx this program starts. Each run is
// `vorla --headless --screen 240x320 --dump-text --exit-when-loaded` on a
// fresh profile, with three logs the program writes when asked:
//
// - key to frame (VORLA_UI_FRAME_LOG): a script turns the screen (240x320 to
//   320x240 and back) and presses Down, each line once the page has settled;
//   each input's time from its arrival to the first frame shown after it was
//   served. Printed per kind: median and worst over every run.
// - the longest step of the user's thread (VORLA_UI_STEP_LOG) in a load
//   without a script: one message served, nested ones and waits left out.
// - the whole-page layout passes of a load without a script
//   (VORLA_LAYOUT_LOG): how many over the page (not the empty page shown at
//   start), and the longest.
//
// The machine's load is printed beside each figure; for steady figures on a
// shared machine run it on one core (`taskset -c 2 build-rel/bench/bench_user_waits`).
// VORLA_BENCH_RUNS sets the runs (5 by default); VORLA_BENCH_SIZES (e.g.
// "0.1,1,16", in MB) picks the sizes; VORLA_BENCH_APP another build of the
// program to measure.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_pages.h"
#include "bench/bench_process.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;

constexpr int kDefaultRuns = 5;

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

struct Figures {
    std::vector<double> resize, key, step, passes, passMs;
    int failed = 0;
};

}  // namespace

int main() {
    int runs = kDefaultRuns;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    const std::vector<double> sizesMb = vbench::sizesFromEnv({1, 16});
    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; image/png png; }\n",
                     [&](const std::string& d) { vbench::writeMobilePages(d, sizesMb, compress2, crc32); })) {
        std::fprintf(stderr, "user waits: nginx did not start\n");
        return 1;
    }
    const std::string work = nginx.dir.string();
    std::string app = VORLA_APP;
    if (const char* a = std::getenv("VORLA_BENCH_APP"); a && *a) app = a;
    const std::string script = work + "/waits.txt";
    std::ofstream(script) << "resize 320 240\nresize 240 320\nkey Down\nresize 320 240\nresize 240 320\nkey Down\n";

    std::printf(
        "what a user waits for on the picture pages (vorla --headless, 240x320, fresh profile), loopback nginx;\n"
        "median and worst of %d runs, in ms (goal: each under 50 at 16 MB)\n\n",
        runs);
    std::printf("%-7s %17s %17s %17s %9s %14s   %s\n", "page", "resize to frame", "key to frame", "longest step",
                "passes", "longest pass", "load");
    for (size_t i = 0; i < sizesMb.size(); ++i) {
        const std::string url = nginx.url("/mobile" + std::to_string(i) + ".xhtml");
        Figures f;
        for (int run = 0; run < runs; ++run) {
            for (int scripted = 0; scripted < 2; ++scripted) {
                const std::string profile = work + "/profile", dump = work + "/dump.txt";
                const std::string frames = work + "/frames.txt", steps = work + "/steps.txt",
                                  passes = work + "/passes.txt";
                fs::remove_all(profile);
                for (const std::string& p : {dump, frames, steps, passes}) fs::remove(p);
                std::vector<std::string> args = {app,           "--headless", "--profile",
                                                 profile,       "--screen",   "240x320",
                                                 "--dump-text", dump,         "--exit-when-loaded"};
                if (scripted) {
                    args.insert(args.end(), {"--input", script});
                    setenv("VORLA_UI_FRAME_LOG", frames.c_str(), 1);
                } else {
                    setenv("VORLA_UI_STEP_LOG", steps.c_str(), 1);
                    setenv("VORLA_LAYOUT_LOG", passes.c_str(), 1);
                }
                args.push_back(url);
                vbench::Sample s;
                const bool ran = vbench::runOnce(args, &s);
                for (const char* v : {"VORLA_UI_FRAME_LOG", "VORLA_UI_STEP_LOG", "VORLA_LAYOUT_LOG"}) unsetenv(v);
                fs::remove_all(profile);
                if (!ran) {
                    ++f.failed;
                    continue;
                }
                if (scripted) {
                    // Only the script's inputs: the load itself takes none.
                    for (const std::string& line : lines(frames)) {
                        double ms = 0;
                        unsigned msg = 0;
                        if (std::sscanf(line.c_str(), "%lf ms input %u", &ms, &msg) != 2) continue;
                        if (msg == platform::WM_SIZE) f.resize.push_back(ms);
                        if (msg == platform::WM_KEYDOWN) f.key.push_back(ms);
                    }
                } else {
                    // The step log's last line is the longest step.
                    const std::vector<std::string> l = lines(steps);
                    if (!l.empty()) f.step.push_back(std::atof(l.back().c_str()));
                    double longest = 0;
                    int n = 0;
                    for (const std::string& line : lines(passes)) {
                        int k = 0;
                        size_t regions = 0;
                        double ms = 0;
                        if (std::sscanf(line.c_str(), "layout pass %d: %zu regions, %lf ms", &k, &regions, &ms) != 3)
                            continue;
                        if (regions == 0) continue;  // the empty page shown at start
                        ++n;
                        longest = std::max(longest, ms);
                    }
                    f.passes.push_back(n);
                    f.passMs.push_back(longest);
                }
            }
        }
        auto pair = [](const std::vector<double>& v) {
            char b[48];
            std::snprintf(b, sizeof b, "%7.1f %7.1f", median(v), worst(v));
            return std::string(b);
        };
        std::printf("%-7s %17s %17s %17s %9.0f %14.1f   %.2f", vbench::sizeName(sizesMb[i]).c_str(),
                    pair(f.resize).c_str(), pair(f.key).c_str(), pair(f.step).c_str(), median(f.passes),
                    median(f.passMs), vbench::loadNow());
        if (f.failed) std::printf("   (%d runs failed)", f.failed);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
