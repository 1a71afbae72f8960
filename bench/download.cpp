// Downloading one large file, whole program against whole programs: the
// browser follows a link to a 200 MB file on a loopback nginx and fetches it
// into its download folder (`vorla --headless --input` with the link's keys,
// ending once the download is done) at the settings a new user has (one
// connection, segments of 300 KB), against `aria2c -x4 -s4`, `curl` and
// `wget` fetching the same file in the same run, once over http and once
// over https (a certificate from a CA made for the run, which every program
// is told to trust). Each run starts cold with a fresh profile or folder;
// the programs alternate, and the medians of wall and CPU time are printed
// with the browser's ratios. The browser's run also loads the page with the
// link: a run that only loads the page is measured too, and subtracted in
// the last line. nginx's log gives the requests, the connections and the
// bytes each run of the browser cost the server.
//
// VORLA_BENCH_RUNS sets the runs per program (default 5); VORLA_BENCH_MB the
// file size (default 200); VORLA_BENCH_SCHEMES "http", "https" or both
// (default).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// Lines of nginx's log written since `from` bytes: requests, distinct
// client connections (the log's connection serial) and body bytes sent.
void countLog(const std::string& log, std::streamoff& from, int* requests, int* connections, int64_t* sent) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(from);
    std::set<std::string> serials;
    *requests = 0;
    *sent = 0;
    for (std::string line; std::getline(in, line);) {
        ++*requests;
        serials.insert(line.substr(0, line.find(' ')));
        *sent += std::atoll(line.substr(line.rfind(' ') + 1).c_str());
    }
    *connections = int(serials.size());
    std::error_code e;
    const auto size = fs::file_size(log, e);
    if (!e) from = std::streamoff(size);
}

// Whether the two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
        if (x.gcount() == 0) return true;
    }
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A CA and a server certificate for 127.0.0.1 signed by it, in dir.
bool makeCertificates(const std::string& dir) {
    const std::string cmd =
        "cd '" + dir +
        "' && openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-days 2 -subj /CN=VorlaBenchCA -keyout ca.key -out ca.pem && openssl req -new -newkey ec -pkeyopt "
        "ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr && printf "
        "'subjectAltName=IP:127.0.0.1\n' > ext.cnf && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
        "-CAcreateserial -days 2 -extfile ext.cnf -out srv.pem >/dev/null 2>&1";
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

struct Program {
    const char* name;
    std::vector<double> wall, cpu;
    int failed = 0;
};

}  // namespace

int main() {
    int runs = 5;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    size_t mb = 200;
    if (const char* m = std::getenv("VORLA_BENCH_MB"); m && std::atoi(m) > 0) mb = size_t(std::atoi(m));
    std::string schemes = "http https";
    if (const char* v = std::getenv("VORLA_BENCH_SCHEMES"); v && *v) schemes = v;
    const size_t bytes = mb << 20;
    for (const char* tool : {"aria2c", "curl", "wget", "openssl"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "download: %s is not installed (scripts/install-deps)\n", tool);
            return 1;
        }

    const int tlsPort = freePort();
    std::string caFile;
    vbench::BenchNginx nginx;
    const std::string tlsServer = " server {\n  listen 127.0.0.1:" + std::to_string(tlsPort) +
                                  " ssl;\n  ssl_certificate @DIR@/srv.pem;\n  ssl_certificate_key @DIR@/srv.key;\n"
                                  "  root @DIR@;\n }\n";
    bool certs = false;
    if (!nginx.start(" log_format c '$connection $request $status $body_bytes_sent';\n"
                     " access_log @DIR@/access.log c;\n"
                     " types { application/xhtml+xml xhtml; application/octet-stream bin; }\n" +
                         tlsServer,
                     [&](const std::string& d) {
                         certs = makeCertificates(d);
                         caFile = d + "/ca.pem";
                         writeFile(d + "/f.bin", bytes);
                         std::ofstream(d + "/p.xhtml")
                             << "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile "
                                "1.0//EN\" \"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html "
                                "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>f</title></head><body><p><a "
                                "href=\"f.bin\">file</a></p></body></html>\n";
                     }) ||
        !certs) {
        std::fprintf(stderr, "download: nginx (or its certificates) did not start\n");
        return 1;
    }
    // The browser trusts the run's CA as the other programs are told to.
    setenv("VORLA_EXTRA_CA_FILE", caFile.c_str(), 1);
    const std::string work = nginx.dir.string() + "/runs";
    const std::string tmpl = work + "/template";
    if (!makeTemplateProfile(tmpl)) {
        std::fprintf(stderr, "download: could not write the settings\n");
        return 1;
    }
    std::ofstream(work + "/follow.txt") << "key Down\nkey Enter\n";
    const std::string log = nginx.dir.string() + "/access.log";
    std::streamoff logAt = 0;
    auto profile = [&](int run) {
        const std::string p = work + "/profile-" + std::to_string(run);
        fs::remove_all(p);
        fs::create_directories(p);
        fs::copy_file(tmpl + "/registry.db", p + "/registry.db");
        return p;
    };

    std::printf(
        "one %zu MB file from a loopback nginx; vorla at a new user's settings (1 connection, 300 KB "
        "segments); medians of %d cold runs, the programs interleaved\n",
        mb, runs);
    for (const std::string scheme : {"http", "https"}) {
        bool wanted = false;
        std::istringstream words(schemes);
        for (std::string w; words >> w;) wanted = wanted || w == scheme;
        if (!wanted) continue;
        const bool tls = scheme == "https";
        const std::string base = tls ? "https://127.0.0.1:" + std::to_string(tlsPort) : nginx.url("");
        const std::string page = base + "/p.xhtml", file = base + "/f.bin";
        Program ours{"vorla"}, aria{"aria2c -x4 -s4"}, curl{"curl"}, wget{"wget"}, pageOnly{"vorla, page only"};
        std::vector<Program*> programs = {&ours, &aria, &curl, &wget, &pageOnly};
        int requests = 0, connections = 0;
        int64_t sent = 0;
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
                    args = {VORLA_APP, "--headless",         "--profile",          p,
                            "--input", work + "/follow.txt", "--exit-when-loaded", page};
                    check = p + "/root/My Documents/f.bin";
                } else if (prog == &aria) {
                    args = {"aria2c",
                            "-q",
                            "-x4",
                            "-s4",
                            "--file-allocation=none",
                            "--allow-overwrite=true",
                            "--auto-file-renaming=false",
                            "-d",
                            d,
                            "-o",
                            "f.bin",
                            file};
                    if (tls) args.insert(args.begin() + 1, "--ca-certificate=" + caFile);
                } else if (prog == &curl) {
                    args = {"curl", "-s", "-o", check, file};
                    if (tls) args.insert(args.begin() + 1, {"--cacert", caFile});
                } else if (prog == &wget) {
                    args = {"wget", "-q", "-O", check, file};
                    if (tls) args.insert(args.begin() + 1, "--ca-certificate=" + caFile);
                } else {
                    args = {VORLA_APP, "--headless", "--profile", profile(run), "--exit-when-loaded", page};
                    check.clear();
                }
                int before = 0, beforeConnections = 0;
                int64_t beforeSent = 0;
                countLog(log, logAt, &before, &beforeConnections, &beforeSent);  // skips what the others asked
                Sample s;
                // A run counts only when the file arrived whole and unchanged.
                const bool ok =
                    runOnce(args, &s) && (check.empty() || (fs::exists(check) && fs::file_size(check) == bytes &&
                                                            sameBytes(check, nginx.dir.string() + "/f.bin")));
                if (prog == &ours) countLog(log, logAt, &requests, &connections, &sent);
                if (!ok) {
                    ++prog->failed;
                    continue;
                }
                prog->wall.push_back(s.wall);
                prog->cpu.push_back(s.cpu);
                if (!check.empty()) fs::remove(check);
            }
        }
        std::printf("\n== %s\n", scheme.c_str());
        std::printf("%-18s %9s %9s %9s   %s\n", "program", "wall s", "CPU s", "MB/s", "vorla / it: wall  CPU");
        for (const Program* p : programs) {
            std::printf("%-18s %9.3f %9.3f", p->name, median(p->wall), median(p->cpu));
            if (p != &pageOnly && median(p->wall) > 0) std::printf(" %9.1f", double(mb) / median(p->wall));
            if (p != &ours && p != &pageOnly && median(p->wall) > 0)
                std::printf("   %16.2f %4.2f", median(ours.wall) / median(p->wall), median(ours.cpu) / median(p->cpu));
            if (p->failed) std::printf("   (%d runs failed)", p->failed);
            std::printf("\n");
        }
        std::printf(
            "vorla's last run: %d requests (the page's included) on %d connections, %.1f MB sent by the "
            "server (the file is %zu MB)\n",
            requests, connections, double(sent) / (1 << 20), mb);
        const double oursWall = median(ours.wall), ariaWall = median(aria.wall), curlWall = median(curl.wall);
        if (ariaWall > 0 && curlWall > 0) {
            std::printf(
                "%s: vorla / aria2c -x4 -s4: wall %.2f (goal: at most 1), CPU %.2f; vorla / curl: wall %.2f "
                "(goal: at most 1.5)\n",
                scheme.c_str(), oursWall / ariaWall, median(ours.cpu) / median(aria.cpu), oursWall / curlWall);
            std::printf("%s without the page load: vorla / aria2c wall %.2f, vorla / curl wall %.2f\n", scheme.c_str(),
                        (oursWall - median(pageOnly.wall)) / ariaWall, (oursWall - median(pageOnly.wall)) / curlWall);
        }
    }
    fs::remove_all(work);
    return 0;
}
