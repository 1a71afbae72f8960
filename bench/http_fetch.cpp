// Throughput of the two HTTP transports against a plain libcurl easy handle
// in the same process, all reading the same URL into a buffer of the same
// kind, in the same run.
//
// Two bodies: a 100 MB file from a loopback nginx that the program starts
// itself, and 5 MB sent as chunks of one byte each by a small server thread
// of this program (the chunked decoder's worst case). Each client fetches
// each body several times, interleaved with the others; the program prints
// the median time of each and its ratio to the plain handle's median.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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
#include "bench/bench_nginx.h"
#include "platform/socket.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFileSize = 100 * 1024 * 1024;
constexpr int64_t kChunkedSize = 5 * 1024 * 1024;
constexpr int kRuns = 7;

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
// (1792 + 1) & 0xff = 1. A body shifted by 256 bytes therefore does not match.
uint8_t patternByte(int64_t i) { return uint8_t((i * 7 + i / 251) & 0xff); }

struct Nginx : vbench::BenchNginx {
    bool start() {
        return BenchNginx::start(" access_log off;\n sendfile on;\n", [](const std::string& d) {
            std::ofstream f(d + "/big.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            // Only whole 1 MB blocks are written, so kFileSize must stay a multiple of the block
            // size; here that makes exactly 100 blocks.
            for (int64_t done = 0; done < kFileSize; done += int64_t(block.size())) {
                for (size_t i = 0; i < block.size(); ++i) block[i] = char(patternByte(done + int64_t(i)));
                f.write(block.data(), std::streamsize(block.size()));
            }
        });
    }
    std::string url() const { return BenchNginx::url("/big.bin"); }
};

// Answers every request with the same bytes: the pattern body in chunks of
// one byte each.
struct ChunkServer {
    int listenFd = -1;
    int port = 0;
    // Built completely before the thread starts and only read afterwards, so it needs no lock.
    std::string reply;
    std::thread thread;
    // Set by the destructor and read by the server thread, hence atomic.
    std::atomic<bool> stopping{false};

    bool start() {
        reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        // Each body byte takes six on the wire: "1\r\n", the byte, "\r\n". The closing "0\r\n\r\n"
        // adds five. The 5 MB body thus becomes about 30 MB, reserved at once to avoid repeated
        // regrowth.
        reply.reserve(reply.size() + size_t(kChunkedSize) * 6 + 5);
        for (int64_t i = 0; i < kChunkedSize; ++i) {
            reply += "1\r\n";
            reply += char(patternByte(i));
            reply += "\r\n";
        }
        reply += "0\r\n\r\n";
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one; getsockname reads it back below for
        // url().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 16) != 0)
            return false;
        socklen_t l = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        // Started last, when the reply, the listening socket and the port are all set.
        thread = std::thread([this] { serve(); });
        return true;
    }
    void serve() {
        while (!stopping.load()) {
            int c = ::accept(listenFd, nullptr, nullptr);
            // The destructor's shutdown makes a blocked accept fail, which ends the thread.
            // Connections are served one at a time.
            if (c < 0) return;
            std::string head;
            char buf[4096];
            // Reads up to the blank line that ends the request head. The head is not examined, so
            // the path in url() does not affect the answer.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, size_t(n));
            }
            for (size_t done = 0; done < reply.size();) {
                // A send may take only part of the reply, so the loop goes on from done.
                // MSG_NOSIGNAL turns a client that hung up into an error return instead of a
                // SIGPIPE that would end the program.
                ssize_t n = ::send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::close(c);
        }
    }
    // The order matters: set the flag, wake accept with shutdown, join, and only then close.
    // Closing before the join could let the descriptor number be reused while the thread still
    // holds it.
    ~ChunkServer() {
        stopping.store(true);
        if (listenFd >= 0) ::shutdown(listenFd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        if (listenFd >= 0) ::close(listenFd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/chunks"; }
};

// These point at main's locals, because the benchmark functions receive nothing but the State.
Nginx* g_nginx = nullptr;
ChunkServer* g_chunks = nullptr;
// Keyed by body and client, as in "file/socket". A failed fetch adds no entry.
std::map<std::string, std::vector<double>> g_times;  // seconds per fetch, every run

// Every client writes the body into the same kind of buffer: one block of
// the body's size, allocated once.
std::vector<uint8_t>& sink(int64_t size) {
    // Shared by all clients and never shrunk, so after a 100 MB fetch the chunk runs use the front
    // of the same block. The resize happens before the clock starts.
    static std::vector<uint8_t> buf;
    if (buf.size() < size_t(size)) buf.resize(size_t(size));
    return buf;
}

bool bodyMatches(const std::vector<uint8_t>& buf, int64_t size) {
    // Checks one byte in 4093 and the last one, about 25,600 comparisons for the 100 MB file
    // instead of one per byte. The odd step makes the samples fall at changing offsets within
    // power-of-two blocks. The size must be at least 1.
    for (int64_t i = 0; i < size; i += 4093)
        if (buf[size_t(i)] != patternByte(i)) return false;
    return buf[size_t(size - 1)] == patternByte(size - 1);
}

void fetchWith(benchmark::State& state, MHttpConnection* (*factory)(), const std::string& url, int64_t size,
               const std::string& name) {
    std::vector<uint8_t>& buf = sink(size);
    for (auto _ : state) {
        // The clock starts before the connection is created, so set-up counts here as
        // curl_easy_init does in fetchPlain.
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<MHttpConnection> c(factory());
        MHttpRequestInfo request;
        request.url = CString::fromUtf8(url);
        MHttpResponseInfo response;
        int64_t total = 0;
        if (c->send(nullptr, &request, &response, nullptr) == 1) {
            // Each read asks for at most 64 KB and never more than what is left, so the buffer
            // cannot be overrun. A failed send leaves total at 0, which the size check below
            // reports.
            for (int n;
                 total < size && (n = c->read(buf.data() + total, int(std::min<int64_t>(65536, size - total)))) > 0;)
                total += n;
        }
        // Taken before the body check, so the medians leave that check out, while the benchmark
        // library's own per-run time includes it.
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (total != size || !bodyMatches(buf, size)) {
            state.SkipWithError("short or wrong body");
            return;
        }
        g_times[name].push_back(took);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Write position in the shared buffer, handed to plainWrite through CURLOPT_WRITEDATA.
struct PlainSink {
    uint8_t* data;
    int64_t size, at;
};

size_t plainWrite(char* p, size_t s, size_t n, void* ud) {
    auto* b = static_cast<PlainSink*>(ud);
    size_t len = s * n;
    // Returning fewer bytes than were offered makes libcurl abort the transfer, so a body longer
    // than expected fails the run instead of writing past the buffer.
    if (b->at + int64_t(len) > b->size) return 0;
    std::memcpy(b->data + b->at, p, len);
    b->at += int64_t(len);
    return len;
}

// The reference: a libcurl easy handle with its defaults, as any program
// would use it to read a URL into memory.
void fetchPlain(benchmark::State& state, const std::string& url, int64_t size, const std::string& name) {
    std::vector<uint8_t>& buf = sink(size);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        CURL* e = curl_easy_init();
        PlainSink b{buf.data(), size, 0};
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &plainWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &b);
        CURLcode r = curl_easy_perform(e);
        curl_easy_cleanup(e);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A short body is caught by b.at, a long one by the result code.
        if (r != CURLE_OK || b.at != size || !bodyMatches(buf, size)) {
            state.SkipWithError("plain handle failed");
            return;
        }
        g_times[name].push_back(took);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_File_PlainLibcurl(benchmark::State& s) { fetchPlain(s, g_nginx->url(), kFileSize, "file/plain"); }
void BM_File_SocketTransport(benchmark::State& s) {
    fetchWith(s, newSocketConnection, g_nginx->url(), kFileSize, "file/socket");
}
void BM_File_LibcurlTransport(benchmark::State& s) {
    fetchWith(s, newWinInetConnection, g_nginx->url(), kFileSize, "file/libcurl");
}
void BM_OneByteChunks_PlainLibcurl(benchmark::State& s) {
    fetchPlain(s, g_chunks->url(), kChunkedSize, "chunks/plain");
}
void BM_OneByteChunks_SocketTransport(benchmark::State& s) {
    fetchWith(s, newSocketConnection, g_chunks->url(), kChunkedSize, "chunks/socket");
}
void BM_OneByteChunks_LibcurlTransport(benchmark::State& s) {
    fetchWith(s, newWinInetConnection, g_chunks->url(), kChunkedSize, "chunks/libcurl");
}

// Takes a copy, so sorting leaves the recorded order alone. The list must not be empty. Seven
// values give v[3]; four would give the mean of v[1] and v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Done before the server thread starts, since libcurl's global set-up is not thread-safe in
    // every build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Nginx nginx;
    ChunkServer chunks;
    if (!nginx.start() || !chunks.start()) {
        std::fprintf(stderr, "http_fetch: the servers could not be started\n");
        return 1;
    }
    g_nginx = &nginx;
    g_chunks = &chunks;
    // One fetch per benchmark run, the runs of the clients interleaved, so
    // that a slow moment of the machine falls on all of them alike.
    for (int run = 0; run < kRuns; ++run) {
        // Benchmarks run in the order they are registered, so each round goes through all six
        // before the next begins: 42 runs in all. Iterations(1) makes each run add at most one
        // time to g_times.
        for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
                 {"File/PlainLibcurl", BM_File_PlainLibcurl},
                 {"File/SocketTransport", BM_File_SocketTransport},
                 {"File/LibcurlTransport", BM_File_LibcurlTransport},
                 {"OneByteChunks/PlainLibcurl", BM_OneByteChunks_PlainLibcurl},
                 {"OneByteChunks/SocketTransport", BM_OneByteChunks_SocketTransport},
                 {"OneByteChunks/LibcurlTransport", BM_OneByteChunks_LibcurlTransport}})
            benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmedians of %d runs each, ratio = plain handle's time / client's time (above 1: faster)\n", kRuns);
    for (const char* body : {"file", "chunks"}) {
        std::string ref = std::string(body) + "/plain";
        // A benchmark filter or failed fetches can leave a key out. Testing with count first
        // matters because operator[] would insert an empty list, which median cannot take.
        if (!g_times.count(ref)) continue;
        double plain = median(g_times[ref]);
        // The body's size, not the bytes on the wire, so the chunk figures leave out the framing.
        int64_t size = std::string(body) == "file" ? kFileSize : kChunkedSize;
        // MB here means a million bytes: 104,857,600 bytes in 0.05 s print as 50.0 ms and 2097
        // MB/s.
        std::printf("%-7s plain libcurl handle: %7.1f ms, %6.0f MB/s\n", body, plain * 1e3, size / plain / 1e6);
        for (const char* client : {"socket", "libcurl"}) {
            std::string key = std::string(body) + "/" + client;
            if (!g_times.count(key)) continue;
            double m = median(g_times[key]);
            // With the plain handle at 50 ms, a client at 100 ms prints 0.50 and one at 40 ms
            // prints 1.25.
            std::printf("%-7s %s transport: %7.1f ms, %6.0f MB/s, %.2f of the plain handle\n", body, client, m * 1e3,
                        size / m / 1e6, plain / m);
        }
    }
    curl_global_cleanup();
    return 0;
}
