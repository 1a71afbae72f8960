// Throughput of the two HTTP transports against the curl command line, all
// fetching the same 100 MB file from a loopback nginx in the same run.
//
// The program starts nginx itself (a temporary folder with its configuration
// and the file, a free port on 127.0.0.1), runs one benchmark per client and
// then prints each transport's throughput as a ratio of curl's (the goal for
// the socket transport is at least 0.8).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "platform/socket.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFileSize = 100 * 1024 * 1024;

struct Nginx {
    fs::path dir;
    int port = 0;
    pid_t pid = -1;

    static int freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    bool start() {
        char tmpl[] = "/tmp/vorla-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        std::string d = dir.string();
        {
            std::ofstream f(d + "/big.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 7 + i / 251) & 0xff);
            for (int64_t done = 0; done < kFileSize; done += int64_t(block.size())) f.write(block.data(), block.size());
        }
        port = freePort();
        std::ofstream(d + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
            << "error_log " << d << "/error.log;\nevents { worker_connections 64; }\n"
            << "http {\n access_log off;\n sendfile on;\n client_body_temp_path " << d << "/t1;\n"
            << " proxy_temp_path " << d << "/t2;\n fastcgi_temp_path " << d << "/t3;\n uwsgi_temp_path " << d
            << "/t4;\n scgi_temp_path " << d << "/t5;\n"
            << " server {\n  listen 127.0.0.1:" << port << ";\n  root " << d << ";\n }\n}\n";
        pid = fork();
        if (pid == 0) {
            execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), (char*)nullptr);
            execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            platform::MSocket s;
            if (s.connect("127.0.0.1", port, 500)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Nginx() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
};

Nginx* g_nginx = nullptr;
std::map<std::string, double> g_best;  // seconds per fetch, best of the run

void record(const std::string& name, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

void fetchWith(benchmark::State& state, MHttpConnection* (*factory)(), const char* name) {
    std::vector<uint8_t> buf(64 * 1024);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<MHttpConnection> c(factory());
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(g_nginx->url());
        MHttpResponseInfo response;
        int64_t total = 0;
        if (c->send(nullptr, &request, &response, nullptr) == 1) {
            for (int n; (n = c->read(buf.data(), int(buf.size()))) > 0;) total += n;
        }
        if (total != kFileSize) {
            state.SkipWithError("short body");
            return;
        }
        record(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_SocketTransport(benchmark::State& state) { fetchWith(state, newSocketConnection, "socket"); }
void BM_LibcurlTransport(benchmark::State& state) { fetchWith(state, newWinInetConnection, "libcurl"); }

void BM_CurlCommandLine(benchmark::State& state) {
    std::string cmd = "curl -s -o /dev/null '" + g_nginx->url() + "'";
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        record("curl", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SocketTransport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LibcurlTransport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Nginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "http_fetch: nginx could not be started\n");
        return 1;
    }
    g_nginx = &nginx;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_best.count("curl")) {
        double curl = g_best["curl"];
        for (const char* name : {"socket", "libcurl"}) {
            if (!g_best.count(name)) continue;
            double mbps = kFileSize / g_best[name] / 1e6;
            std::printf("%s transport: %.0f MB/s, %.2f of curl's throughput (curl %.0f MB/s)\n", name, mbps,
                        curl / g_best[name], kFileSize / curl / 1e6);
        }
    }
    return 0;
}
