// A page through the service against a plain download of the same answer,
// and the chunked upload's throughput, both against the loopback service
// double (tests/peers/service_double.py) that this program starts itself.
//
// The answer: no meta pairs, the end of the head block, then a gzip block
// of about 1 MB holding a text page of words. The proxied job posts its
// packet, reads the answer and builds the page until it is ready; the
// reference is `curl --data-binary` posting the same packet and reading the
// same answer. Runs are interleaved; the program prints the medians and
// their ratio. Then 20 MB of files go up in chunks, printing MB/s.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "document/net_load_bean.h"
#include "layout/zv_page.h"
#include "net/proxy_packet.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/upload_task.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "support/shell_services.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds one canned answer, has a forked Python service serve it, and times two clients that post
// to the same address: the program's own load job and a curl command. The packet curl sends is
// built once from the same request object the job gets, so both sides ask for the same thing. Each
// load passes from the job's callbacks into a Sink, whose condition variable wakes the timing
// code. The service must be running before any address is formed, since its port is known only
// then. The upload part reuses the service and its temporary folder, which go away together when
// main returns.
constexpr int kRuns = 7;

// Four bytes, highest first: be32(40001) is 00 00 9C 41 and be32(-1) is FF FF FF FF. Going through
// uint32_t makes the shifts of a negative value plain bit moves.
std::string be32(int32_t v) {
    const uint32_t u = uint32_t(v);
    return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}
// A string after its 16-bit length, high byte first, so s must stay under 65536 bytes. A paragraph
// has 40 words of at most 10 letters and a space, 440 bytes at the longest.
std::string ustr(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; }

std::string gzipped(const std::string& in) {
    z_stream z{};
    // Window bits of 31 are 15 for the full 32 KB window plus 16, which asks zlib for a gzip
    // header and trailer instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for these settings, so the single Z_FINISH call below
    // can complete without a loop; the string is then cut to what was written.
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Words of random letters in paragraphs until the compressed page is about 1 MB.
std::string answerBytes() {
    // A fixed seed gives the same page on each run, so timings from different runs concern the
    // same bytes.
    std::mt19937 rng(11);
    std::string body;
    std::string para;
    while (body.size() < 1700000) {
        para.clear();
        for (int w = 0; w < 40; ++w) {
            const int n = 2 + int(rng() % 9);
            for (int i = 0; i < n; ++i) para += char('a' + rng() % 26);
            para += ' ';
        }
        // One paragraph record: the bytes 01 and 00, the text with its length, then FF. The single
        // bytes are made with std::string(1, c) because a literal holding a zero byte would end
        // there.
        body += std::string(1, char(1)) + std::string(1, '\0') + ustr(para) + std::string(1, char(-1));
    }
    // The body's length goes in front of it, so the page can be put together only once the body is
    // complete.
    const std::string page = be32(1) + be32(1) + ustr("p") + be32(int32_t(body.size())) + be32(0) + body + be32(-1);
    const std::string block = gzipped(page);
    // The length before the block is that of the compressed bytes, not of the page inside.
    return be32(0) + "\xff" + be32(40001) + be32(int32_t(block.size())) + ustr("b") + block + be32(-1);
}

// Owns the service process and its temporary folder. The destructor also cleans up after a start()
// that gave up waiting, as pid and dir are set by then.
struct Double {
    pid_t pid = -1;
    int port = 0;
    std::string dir;
    bool start() {
        char tmpl[] = "/tmp/vorla-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        const std::string portFile = dir + "/port";
        pid = fork();
        if (pid == 0) {
            const std::string log = dir + "/double.log";
            freopen(log.c_str(), "w", stdout);
            // Opened for appending, so that it does not truncate the log that stdout has just
            // opened.
            freopen(log.c_str(), "a", stderr);
            execlp("python3", "python3", VORLA_SOURCE_DIR "/tests/peers/service_double.py", "--dir", dir.c_str(),
                   "--port-file", portFile.c_str(), (char*)nullptr);
            // Reached only when execlp fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it copied from the parent.
            _exit(127);
        }
        // The port file is the sign that the service is up. It is tried 200 times, 50 ms apart, so
        // start() gives up after about 10 seconds; a missing or empty file just means another try.
        for (int i = 0; i < 200; ++i) {
            std::ifstream f(portFile);
            if (f >> port && port > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void canned(const std::string& name, const std::string& bytes) {
        fs::create_directories(dir + "/canned");
        std::ofstream(dir + "/canned/" + name, std::ios::binary) << bytes;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    ~Double() {
        // The test matters: kill with a pid of -1 would signal every process the user may signal.
        // Waiting for the child before the folder is removed keeps it from writing there
        // meanwhile.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }
};

// Serves a single load, as done is never reset. page is set without the lock, so pageReady has to
// come before onLoadFinished, whose lock then makes the pointer visible to the waiting thread.
class Sink : public MZoneListener {
public:
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* p, int) override { page = p; }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {
        std::lock_guard<std::mutex> g(m);
        done = true;
        // Notified with the lock held: the waiter cannot return, and so destroy this Sink on its
        // stack, until the guard lets go.
        cv.notify_all();
    }
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return 0; }
    void wait() {
        std::unique_lock<std::mutex> l(m);
        // The predicate covers a load that finished before the wait began. There is no time limit.
        cv.wait(l, [&] { return done; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    MZVPage* page = nullptr;
};

// Seconds from creating the job to its finish; releasing the job and the page is left out of the
// time. regions keeps its old value when no page came.
double loadOnce(const MPageRequest& request, int* regions) {
    Sink sink;
    const auto t0 = Clock::now();
    MNetLoadBean* job = MNetLoadBean::create();
    job->open(&sink, request, 0);
    job->start();
    sink.wait();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    job->release();
    if (sink.page) {
        *regions = sink.page->regionCount();
        sink.page->release();
    }
    return s;
}

// The time includes starting the shell and curl. The @ form of --data-binary sends the file byte
// for byte, newlines included. Returns -1 when the command fails.
double curlOnce(const std::string& packetFile, const std::string& url) {
    const auto t0 = Clock::now();
    const std::string cmd =
        "curl -s -o /dev/null -H 'Content-Type: application/xml' --data-binary @" + packetFile + " '" + url + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's order stays. v must not be empty. An even count averages the
// middle two: 1, 3, 5, 9 gives 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
    platform::ignoreSigpipe();
    Double service;
    if (!service.start()) {
        std::fprintf(stderr, "proxied_load: the service double did not start\n");
        return 1;
    }
    const std::string answer = answerBytes();
    service.canned("proxy_b", answer);
    IAppContext::instance().serverConfig().setDefaultServer(CString::fromUtf8(service.url("/proxy/b")));
    MPageRequest request;
    request.url = u"http://example.org/big";
    request.fetchMode = 1;
    const std::string packetFile = service.dir + "/packet.bin";
    {
        auto packet = buildProxyPacket(request, false, 0);
        std::ofstream(packetFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(packet->data()), packet->size());
    }
    std::vector<double> ours, curl;
    int regions = 0;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(loadOnce(request, &regions));
        curl.push_back(curlOnce(packetFile, service.url("/proxy/b")));
    }
    const double a = median(ours), b = median(curl);
    std::printf("answer of %zu bytes (gzip), page of %d regions; medians of %d runs\n", answer.size(), regions, kRuns);
    std::printf("proxied page until ready: %7.1f ms\n", a * 1e3);
    std::printf("curl --data-binary:       %7.1f ms\n", b * 1e3);
    // Above 1 the page was ready sooner than curl finished: 30 ms for curl against 20 ms gives
    // 1.50.
    std::printf("ratio (curl / page):      %7.2f\n", b / a);

    // 20 MB in four files.
    const std::string root = service.dir + "/root";
    fs::create_directories(root + "/up");
    platform::setProfileFolder(service.dir);
    NameValueList files;
    std::mt19937 rng(3);
    for (int i = 0; i < 4; ++i) {
        std::string bytes(5 << 20, '\0');
        for (char& c : bytes) c = char(rng());
        std::ofstream(root + "/up/f" + std::to_string(i), std::ios::binary) << bytes;
        files.add(CString::fromUtf8("f" + std::to_string(i)), CString::fromUtf8("\\up\\f" + std::to_string(i)));
    }
    std::vector<double> uploads;
    for (int run = 0; run < 3; ++run) {
        // A new task for each run; the server check comes before the clock starts, so only start()
        // is timed.
        MUploadTask task(u"BENCH", CString::fromUtf8("127.0.0.1," + std::to_string(service.port) + ",/upload/b"));
        task.setFiles(files);
        if (!task.checkServer()) {
            std::fprintf(stderr, "proxied_load: %s\n", task.getName().toUtf8().c_str());
            return 1;
        }
        const auto t0 = Clock::now();
        const bool ok = task.start();
        uploads.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!ok) std::fprintf(stderr, "proxied_load: upload failed: %s\n", task.getName().toUtf8().c_str());
    }
    const double u = median(uploads);
    // The size is in binary megabytes and the rate in decimal ones: 20971520 bytes in 0.1 s print
    // as 209.72 MB/s.
    std::printf("upload of 20 MB (%d senders): %.2f s, %.2f MB/s (median of 3)\n", MUploadTask::senderCount(20 << 20),
                u, 20.0 * 1048576 / u / 1e6);
    return 0;
}
