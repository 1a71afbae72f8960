// Downloading one large file, whole program against whole programs: the
// browser follows a link to a 200 MB file on a loopback nginx and fetches it
// into its download folder (`vorla --headless --input` with the link's keys,
// ending once the download is done) at the settings a new user has (one
// connection, segments of 300 KB), against `aria2c -x4 -s4`, `curl` and
// `wget` fetching the same file in the same run. Each run starts cold with a
// fresh profile or folder; the programs alternate, and the medians of wall
// and CPU time are printed with the browser's ratios. The browser's run also
// loads the page with the link: a run that only loads the page is measured
// too, and subtracted in the last line. nginx's log gives the requests and
// the connections each run of the browser used.
//
// VORLA_BENCH_RUNS sets the runs per program (default 5); VORLA_BENCH_MB the
// file size (default 200).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "profile/user_settings.h"
#include "shell/app_context.h"
#include "support/sync_data_store.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;
using vbench::runOnce;
using vbench::Sample;

// The served file: the pattern the tests use, written in pieces.
void writeFile(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t at = 0; at < bytes; at += chunk.size()) {
        const size_t n = std::min(chunk.size(), bytes - at);
        for (size_t i = 0; i < n; ++i) chunk[i] = char(((at + i) * 7 + (at + i) / 251) % 256);
        out.write(chunk.data(), std::streamsize(n));
    }
}

// A profile with a new user's settings; its registry file is copied into
// each run's profile.
bool makeTemplateProfile(const std::string& dir) {
    fs::create_directories(dir);
    platform::setProfileFolder(dir);
    if (!platform::registryOpen(dir + "/registry.db")) return false;
    MSyncDataStore::create(MAppContext::kAppKey, MAppContext::kRecordStoreKey);
    const UserSettingsFields f = MUserSettings::defaults();
    const MUserSettings::Bytes b = MUserSettings::encode(f);
    const bool ok = IDataStore::global()->write(CString(u"USET"), b.data(), int(b.size()));
    platform::registryClose();
    return ok;
}

// Lines of nginx's log written since `from` bytes: requests, and distinct
// client connections (the log's connection serial).
void countLog(const std::string& log, std::streamoff& from, int* requests, int* connections) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(from);
    std::set<std::string> serials;
    *requests = 0;
    for (std::string line; std::getline(in, line);) {
        ++*requests;
        serials.insert(line.substr(0, line.find(' ')));
    }
    *connections = int(serials.size());
    std::error_code e;
    const auto size = fs::file_size(log, e);
    if (!e) from = std::streamoff(size);
}

}  // namespace

int main() {
    int runs = 5;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    size_t mb = 200;
    if (const char* m = std::getenv("VORLA_BENCH_MB"); m && std::atoi(m) > 0) mb = size_t(std::atoi(m));
    const size_t bytes = mb << 20;
    for (const char* tool : {"aria2c", "curl", "wget"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "download: %s is not installed (scripts/install-deps)\n", tool);
            return 1;
        }

    vbench::BenchNginx nginx;
    if (!nginx.start(" log_format c '$connection $request';\n access_log @DIR@/access.log c;\n"
                     " types { application/xhtml+xml xhtml; application/octet-stream bin; }\n",
                     [&](const std::string& d) {
                         writeFile(d + "/f.bin", bytes);
                         std::ofstream(d + "/p.xhtml")
                             << "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile "
                                "1.0//EN\" \"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html "
                                "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>f</title></head><body><p><a "
                                "href=\"f.bin\">file</a></p></body></html>\n";
                     })) {
        std::fprintf(stderr, "download: nginx did not start\n");
        return 1;
    }
    const std::string work = nginx.dir.string() + "/runs";
    const std::string tmpl = work + "/template";
    if (!makeTemplateProfile(tmpl)) {
        std::fprintf(stderr, "download: could not write the settings\n");
        return 1;
    }
    std::ofstream(work + "/follow.txt") << "key Down\nkey Enter\n";
    const std::string page = nginx.url("/p.xhtml"), file = nginx.url("/f.bin");
    const std::string log = nginx.dir.string() + "/access.log";
    std::streamoff logAt = 0;

    struct Program {
        const char* name;
        std::vector<double> wall, cpu;
        int failed = 0;
    } ours{"vorla"}, aria{"aria2c -x4 -s4"}, curl{"curl"}, wget{"wget"}, pageOnly{"vorla, page only"};
    std::vector<Program*> programs = {&ours, &aria, &curl, &wget, &pageOnly};
    int requests = 0, connections = 0;
    auto profile = [&](int run) {
        const std::string p = work + "/profile-" + std::to_string(run);
        fs::remove_all(p);
        fs::create_directories(p);
        fs::copy_file(tmpl + "/registry.db", p + "/registry.db");
        return p;
    };
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < programs.size(); ++k) {
            Program* prog = programs[(k + size_t(run)) % programs.size()];
            std::vector<std::string> args;
            const std::string d = work + "/out-" + std::to_string(run);
            std::string check = d + "/f.bin";
            fs::remove_all(d);
            fs::create_directories(d);
            if (prog == &ours) {
                const std::string p = profile(run);
                args = {VORLA_APP, "--headless", "--profile", p, "--input", work + "/follow.txt", "--exit-when-loaded",
                        page};
                check = p + "/root/My Documents/f.bin";
            } else if (prog == &aria) {
                args = {"aria2c", "-q", "-x4", "-s4", "--file-allocation=none", "--allow-overwrite=true",
                        "--auto-file-renaming=false", "-d", d, "-o", "f.bin", file};
            } else if (prog == &curl) {
                args = {"curl", "-s", "-o", check, file};
            } else if (prog == &wget) {
                args = {"wget", "-q", "-O", check, file};
            } else {
                args = {VORLA_APP, "--headless", "--profile", profile(run), "--exit-when-loaded", page};
                check.clear();
            }
            int before = 0, beforeConnections = 0;
            countLog(log, logAt, &before, &beforeConnections);  // skips what the others asked
            Sample s;
            const bool ok = runOnce(args, &s) && (check.empty() || (fs::exists(check) && fs::file_size(check) == bytes));
            if (prog == &ours) {
                int r = 0, c = 0;
                countLog(log, logAt, &r, &c);
                requests = r, connections = c;
            }
            if (!ok) {
                ++prog->failed;
                continue;
            }
            prog->wall.push_back(s.wall);
            prog->cpu.push_back(s.cpu);
            if (!check.empty()) fs::remove(check);
        }
    }
    std::printf("one %zu MB file from a loopback nginx; vorla at a new user's settings (1 connection, 300 KB "
                "segments); medians of %d cold runs\n", mb, runs);
    std::printf("%-18s %9s %9s %9s   %s\n", "program", "wall s", "CPU s", "MB/s", "vorla / it: wall  CPU");
    for (const Program* p : programs) {
        std::printf("%-18s %9.3f %9.3f", p->name, median(p->wall), median(p->cpu));
        if (p != &pageOnly && median(p->wall) > 0) std::printf(" %9.1f", double(mb) / median(p->wall));
        if (p != &ours && p != &pageOnly && median(p->wall) > 0)
            std::printf("   %16.2f %4.2f", median(ours.wall) / median(p->wall), median(ours.cpu) / median(p->cpu));
        if (p->failed) std::printf("   (%d runs failed)", p->failed);
        std::printf("\n");
    }
    std::printf("vorla's last run: %d requests (the page's included) on %d connections\n", requests, connections);
    const double oursWall = median(ours.wall), ariaWall = median(aria.wall);
    if (ariaWall > 0) {
        std::printf("vorla / aria2c -x4 -s4: wall %.2f (goal: at most 1), CPU %.2f (goal: at most 1.5)\n",
                    oursWall / ariaWall, median(ours.cpu) / median(aria.cpu));
        std::printf("without the page load: wall %.2f, CPU %.2f\n", (oursWall - median(pageOnly.wall)) / ariaWall,
                    (median(ours.cpu) - median(pageOnly.cpu)) / median(aria.cpu));
    }
    fs::remove_all(work);
    return 0;
}
