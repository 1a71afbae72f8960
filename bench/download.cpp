// Downloading one large file, whole program against whole program: the
// browser follows a link to a 50 MB file on a loopback nginx and fetches it
// into its download folder (`vorla --headless --input` with the link's keys,
// ending once the download is done), against `aria2c` fetching the same
// file. Both use 3 connections (the most the browser's settings allow) and
// pieces of 1 MB (aria2c's smallest; the browser's segment size is set to
// the same). Each run starts cold with a fresh profile or folder; the
// programs alternate, and the medians of wall and CPU time are printed with
// their ratio. The browser's run also loads the page with the link: a run
// that only loads the page is measured too, and subtracted in the last line.
//
// VORLA_BENCH_RUNS sets the runs per program (default 7); VORLA_BENCH_MB the
// file size (default 50).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/app_context.h"
#include "shell/user_settings.h"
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

// A profile whose settings ask for `connections` connections and segments
// of `segment` bytes; its registry file is copied into each run's profile.
bool makeTemplateProfile(const std::string& dir, int connections, uint32_t segment) {
    fs::create_directories(dir);
    platform::setProfileFolder(dir);
    if (!platform::registryOpen(dir + "/registry.db")) return false;
    MSyncDataStore::create(MAppContext::kAppKey, MAppContext::kRecordStoreKey);
    UserSettingsFields f = MUserSettings::defaults();
    f.dtt = uint16_t(connections);
    f.mds = segment;
    const MUserSettings::Bytes b = MUserSettings::encode(f);
    const bool ok = IDataStore::global()->write(CString(u"USET"), b.data(), int(b.size()));
    platform::registryClose();
    return ok;
}

}  // namespace

int main() {
    int runs = 7;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    size_t mb = 50;
    if (const char* m = std::getenv("VORLA_BENCH_MB"); m && std::atoi(m) > 0) mb = size_t(std::atoi(m));
    const size_t bytes = mb << 20;
    constexpr int kConnections = 3;
    constexpr uint32_t kPiece = 1 << 20;
    if (std::system("command -v aria2c >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "download: aria2c is not installed (scripts/install-deps)\n");
        return 1;
    }

    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; application/octet-stream bin; }\n",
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
    if (!makeTemplateProfile(tmpl, kConnections, kPiece)) {
        std::fprintf(stderr, "download: could not write the settings\n");
        return 1;
    }
    std::ofstream(work + "/follow.txt") << "key Down\nkey Enter\n";
    const std::string page = nginx.url("/p.xhtml"), file = nginx.url("/f.bin");

    struct Program {
        const char* name;
        std::vector<double> wall, cpu;
        int failed = 0;
    } ours{"vorla"}, aria{"aria2c"}, pageOnly{"vorla, page only"};
    auto profile = [&](int run) {
        const std::string p = work + "/profile-" + std::to_string(run);
        fs::remove_all(p);
        fs::create_directories(p);
        fs::copy_file(tmpl + "/registry.db", p + "/registry.db");
        return p;
    };
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 3; ++k) {
            Program* prog = nullptr;
            std::vector<std::string> args;
            std::string check;
            switch ((k + run) % 3) {
            case 0: {
                const std::string p = profile(run);
                args = {VORLA_APP, "--headless", "--profile", p, "--input", work + "/follow.txt", "--exit-when-loaded",
                        page};
                check = p + "/root/My Documents/f.bin";
                prog = &ours;
                break;
            }
            case 1: {
                const std::string d = work + "/aria-" + std::to_string(run);
                fs::remove_all(d);
                args = {"aria2c", "-q", "-x" + std::to_string(kConnections), "-s" + std::to_string(kConnections),
                        "-k1M", "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
                        "-d", d, "-o", "f.bin", file};
                check = d + "/f.bin";
                prog = &aria;
                break;
            }
            default:
                args = {VORLA_APP, "--headless", "--profile", profile(run), "--exit-when-loaded", page};
                prog = &pageOnly;
                break;
            }
            Sample s;
            const bool ok = runOnce(args, &s) && (check.empty() || (fs::exists(check) && fs::file_size(check) == bytes));
            if (!ok) {
                ++prog->failed;
                continue;
            }
            prog->wall.push_back(s.wall);
            prog->cpu.push_back(s.cpu);
            if (!check.empty()) fs::remove(check);
        }
    }
    std::printf("one %zu MB file from a loopback nginx, %d connections, 1 MB pieces; medians of %d cold runs\n", mb,
                kConnections, runs);
    std::printf("%-18s %9s %9s %9s\n", "program", "wall s", "CPU s", "MB/s");
    for (const Program* p : {&ours, &aria, &pageOnly}) {
        std::printf("%-18s %9.3f %9.3f", p->name, median(p->wall), median(p->cpu));
        if (p != &pageOnly && median(p->wall) > 0) std::printf(" %9.1f", double(mb) / median(p->wall));
        if (p->failed) std::printf("   (%d runs failed)", p->failed);
        std::printf("\n");
    }
    const double oursWall = median(ours.wall), ariaWall = median(aria.wall);
    if (ariaWall > 0) {
        std::printf("vorla / aria2c: wall %.2f, CPU %.2f (goal: at most 1)\n", oursWall / ariaWall,
                    median(ours.cpu) / median(aria.cpu));
        std::printf("without the page load: wall %.2f, CPU %.2f\n", (oursWall - median(pageOnly.wall)) / ariaWall,
                    (median(ours.cpu) - median(pageOnly.cpu)) / median(aria.cpu));
    }
    fs::remove_all(work);
    return 0;
}
