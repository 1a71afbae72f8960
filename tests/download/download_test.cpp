// Downloads against real peers on loopback: nginx with range requests, and
// the scripted server for cut, stalled, range-ignoring and lying answers.
// Every result is compared byte for byte with the served file.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include "common/regex.h"
#include <set>

#include "download_fixture.h"
#include "platform/tls.h"

namespace dltest {
namespace {

vtest::NginxPeer& nginx() {
    static vtest::NginxPeer peer;
    return peer;
}

class NginxDownload : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        VORLA_START_PEER(nginx());
    }
    std::string serve(const std::string& name, uint64_t size) {
        vtest::writePatternFile(nginx().docRoot() + "/" + name, size);
        return nginx().url("/" + name);
    }
};

// The Range values nginx logged for one file, in order.
std::vector<std::string> rangesFor(const std::string& log, const std::string& file) {
    std::vector<std::string> out;
    std::regex line("\"GET /" + file + " HTTP/1.1\" \\d+ \\d+ range=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST_F(NginxDownload, FilesOfEverySizeArriveWholeInInclusiveRanges) {
    const int mds = 65536;
    const uint64_t sizes[] = {0, mds - 1, mds, mds + 1, 1000000, 5u << 20};
    MDownloadManager m(store_.get());
    for (uint64_t size : sizes) {
        std::string name = "f" + std::to_string(size) + ".bin";
        std::string url = serve(name, size);
        auto t = download(m, url, name);
        ASSERT_EQ(t->state(), kDownloadDone) << name << " " << t->errorText().toUtf8();
        EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(size)) << name;
        EXPECT_EQ(t->totalSize(), int64_t(size)) << name;
        // Every request asked for at most one segment, both ends inclusive.
        std::vector<std::string> ranges = rangesFor(nginx().accessLog(), name);
        ASSERT_FALSE(ranges.empty()) << name;
        EXPECT_EQ(ranges[0], "bytes=0-65535") << name;
        std::set<std::pair<long, long>> asked;
        for (const std::string& r : ranges) {
            long a = 0, b = 0;
            ASSERT_EQ(std::sscanf(r.c_str(), "bytes=%ld-%ld", &a, &b), 2) << r;
            EXPECT_LE(b - a + 1, mds) << r;
            EXPECT_EQ(a % mds, 0) << r;
            asked.insert({a, b});
        }
        if (size > uint64_t(mds)) {
            EXPECT_EQ(asked.size(), (size + mds - 1) / mds) << name;  // each segment once
            EXPECT_TRUE(asked.count({long(size / mds * mds), long(size - 1)}) || size % mds == 0) << name;
        }
    }
    // The finished tasks are announced through the handler chain.
    int done = 0;
    for (const Call& c : shell_.calls()) done += c.kind == "chain" && c.command == 2825;
    EXPECT_EQ(done, int(std::size(sizes)));
}

TEST_F(NginxDownload, OneConnectionFetchesEverySegmentOverOneServerConnection) {
    // The connection keeps its transport from segment to segment: nginx
    // sees every request of the file on one TCP connection.
    settings_.values.dtt = 1;
    const uint64_t size = 5 * 65536 + 123;
    MDownloadManager m(store_.get());
    auto t = download(m, serve("kept.bin", size), "kept.bin");
    ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(size));
    const std::string log = nginx().accessLogWith("\"GET /kept.bin HTTP/1.1\" 206", 6);
    std::regex line("\"GET /kept.bin HTTP/1.1\" 206 [^\n]* conn=(\\d+)");
    std::vector<std::string> conns;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        conns.push_back((*it)[1]);
    ASSERT_EQ(conns.size(), 6u) << log;
    EXPECT_EQ(std::set<std::string>(conns.begin(), conns.end()).size(), 1u) << log;
}

TEST_F(NginxDownload, AttachmentNameIsOneComponentAndPathsAreNeverShared) {
    MDownloadManager m(store_.get());
    std::string url = serve("same.bin", 200000);
    DownloadTaskRequest a, b;
    a.url = b.url = CString::fromUtf8(url);
    a.path = b.path = target("same.bin");
    settings_.values.dtc = 1;
    ASSERT_TRUE(m.addTask(a));
    ASSERT_TRUE(m.addTask(b));
    EXPECT_NE(a.path, b.path);  // the second task does not write into the first one's file
    EXPECT_EQ(b.path, target("same(1).bin"));
    ASSERT_TRUE(
        waitFor([&] { return m.taskAt(0)->state() == kDownloadDone && m.taskAt(1)->state() == kDownloadDone; }));
    EXPECT_TRUE(vtest::readFile(nativeOf(a.path)) == vtest::patternBytes(200000));
    EXPECT_TRUE(vtest::readFile(nativeOf(b.path)) == vtest::patternBytes(200000));
}

TEST_F(NginxDownload, TaskIdsAreNeverReusedAndDeleteRemovesTheFile) {
    MDownloadManager m(store_.get());
    std::string url = serve("d.bin", 1000);
    auto t1 = download(m, url, "d1.bin");
    uint32_t id1 = t1->id();
    CString p1 = t1->path();
    m.deleteTask(0, true);
    EXPECT_FALSE(platform::pathExists(p1));
    auto t2 = download(m, url, "d2.bin");
    EXPECT_GT(t2->id(), id1);
    EXPECT_EQ(m.findTask(id1), nullptr);
    EXPECT_EQ(m.indexOf(t2->id()), 0);
}

// The manager made over the process-wide store (as the program's is) keeps
// no store of its own: when the published store is replaced and the old one
// freed (a new profile), the list and the task records go to the new one.
TEST_F(NginxDownload, AManagerOverThePublishedStoreFollowsItWhenItIsReplaced) {
    auto first = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"First"));
    IDataStore::setGlobal(first.get());
    {
        MDownloadManager m;
        ASSERT_EQ(download(m, serve("f1.bin", 1000), "f1.bin")->state(), kDownloadDone);
        IDataStore::setGlobal(store_.get());
        first.reset();
        auto second = download(m, serve("f2.bin", 1000), "f2.bin");
        ASSERT_EQ(second->state(), kDownloadDone);
        m.deleteTask(0, false);
        CString list;
        ASSERT_TRUE(store_->getString(CString(u"DLSX"), list));
        EXPECT_EQ(list, second->key() + u"|");
        EXPECT_GT(store_->size(second->key()), 0);
    }
    IDataStore::setGlobal(nullptr);
}

// A server whose certificate is refused gets no request and no second try:
// the task stops in Error and says why, for the download list to show.
TEST_F(NginxDownload, ARefusedCertificateStopsTheTaskWithItsReason) {
    using Cert = vtest::NginxPeer::Options::Cert;
    vtest::NginxPeer self(vtest::NginxPeer::Options{1024, "", Cert::SelfSigned});
    VORLA_START_PEER(self);
    vtest::NginxPeer expired(vtest::NginxPeer::Options{1024, "", Cert::Expired});
    VORLA_START_PEER(expired);
    platform::setTlsExtraCaFile(nginx().caFile());
    struct Case {
        vtest::NginxPeer& peer;
        const char16_t* reason;
    } cases[] = {
        {self, u"Certificate refused: self-signed"},
        {expired, u"Certificate refused: expired"},
    };
    MDownloadManager m(store_.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.reason).toUtf8());
        vtest::writePatternFile(c.peer.docRoot() + "/cert.bin", 100000);
        auto t = download(m, c.peer.tlsUrl("/cert.bin"), "cert.bin");
        EXPECT_EQ(t->state(), kDownloadError);
        EXPECT_EQ(t->certificateError(), c.reason);
        EXPECT_EQ(t->errorText(), c.reason);
        EXPECT_EQ(c.peer.accessLog().find("cert.bin"), std::string::npos) << c.peer.accessLog();
        m.deleteTask(m.indexOf(t->id()), true);
    }
    platform::setTlsExtraCaFile("");
}

// The distinct connections (nginx's conn=) that carried the requests logged
// for one file.
std::set<std::string> connectionsFor(const std::string& log, const std::string& file) {
    std::set<std::string> out;
    std::regex line("\"GET /" + file + " HTTP/1.1\" [^\n]* conn=(\\d+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

TEST_F(NginxDownload, HttpsAndChunkedAnswersArriveWhole) {
    // One connection: its segments follow one another on it.
    settings_.values.dtt = 1;
    MDownloadManager m(store_.get());
    const uint64_t size = 200000;
    serve("tls.bin", size);
    std::filesystem::create_directories(nginx().docRoot() + "/chunked");
    serve("chunked/chunk.bin", size);
    // "https://" goes through the socket transport over TLS, in ranges.
    platform::setTlsExtraCaFile(nginx().caFile());
    auto tls = download(m, nginx().tlsUrl("/tls.bin"), "tls.bin");
    platform::setTlsExtraCaFile("");
    ASSERT_EQ(tls->state(), kDownloadDone) << tls->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(tls->path())) == vtest::patternBytes(size));
    const std::vector<std::string> tlsRanges = rangesFor(nginx().accessLogWith("/tls.bin", 4), "tls.bin");
    EXPECT_EQ(
        std::set<std::string>(tlsRanges.begin(), tlsRanges.end()),
        (std::set<std::string>{"bytes=0-65535", "bytes=65536-131071", "bytes=131072-196607", "bytes=196608-199999"}));
    // The TLS connection of each segment serves the next one.
    EXPECT_EQ(connectionsFor(nginx().accessLog(), "tls.bin").size(), 1u) << nginx().accessLog();
    // nginx sends server-side includes chunked, with no length and no
    // ranges: an answer without length walks the request variants (range,
    // "Connection: close", open range, plain) and the last one's body is
    // read to its end by one connection.
    auto chunked = download(m, nginx().url("/chunked/chunk.bin"), "chunk.bin");
    ASSERT_EQ(chunked->state(), kDownloadDone) << chunked->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(chunked->path())) == vtest::patternBytes(size));
    EXPECT_EQ(chunked->totalSize(), int64_t(size));
    EXPECT_FALSE(chunked->sizeKnown());
    EXPECT_EQ(rangesFor(nginx().accessLogWith("/chunked/chunk.bin", 4), "chunked/chunk.bin"),
              (std::vector<std::string>{"bytes=0-65535", "-", "bytes=0-", "-"}));
}

// A TLS server that ends the connection after each answer, saying so
// (/once/) or closing the idle connection without a word (/idle/): every
// segment still arrives, each asked for once, over fresh connections.
TEST_F(NginxDownload, HttpsSegmentsArriveWholeWhenTheServerEndsTheConnection) {
    settings_.values.dtt = 1;
    const uint64_t size = 3 * 65536 + 777;
    serve("ends.bin", size);
    platform::setTlsExtraCaFile(nginx().caFile());
    MDownloadManager m(store_.get());
    for (const std::string dir : {"once", "idle"}) {
        SCOPED_TRACE(dir);
        const std::string file = dir + "/ends.bin";
        auto t = download(m, nginx().tlsUrl("/" + file), dir + ".bin");
        ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
        EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(size));
        const std::vector<std::string> ranges = rangesFor(nginx().accessLogWith("/" + file, 4), file);
        EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-65535", "bytes=65536-131071", "bytes=131072-196607",
                                                    "bytes=196608-197384"}));
        if (dir == "once") {
            EXPECT_EQ(connectionsFor(nginx().accessLog(), file).size(), 4u);
        }
    }
    platform::setTlsExtraCaFile("");
}

// The profile's store with writes that fail while `full` is set, as on a
// full disk (what a real full disk does to the registry is for the record
// store's own tests; here it is the download's answer to a refused write).
class FillableStore : public IDataStore {
public:
    explicit FillableStore(IDataStore* real) : real_(real) {}
    bool full = false;
    int size(const CString& key) override { return real_->size(key); }
    bool read(const CString& key, void* buffer, int length) override { return real_->read(key, buffer, length); }
    bool write(const CString& key, const void* bytes, int length) override {
        return !full && real_->write(key, bytes, length);
    }
    bool remove(const CString& key) override { return real_->remove(key); }
    bool removeAll() override { return real_->removeAll(); }

private:
    IDataStore* real_;
};

// A download whose record cannot be stored is not started: the user is
// told, no file is left in the folder, and the next start lists nothing
// (rather than a task gone with its partial file left behind).
TEST_F(NginxDownload, ADownloadThatCannotBeStoredIsNotStartedAndLeavesNoFile) {
    const std::string url = serve("unsaved.bin", 300000);
    FillableStore store(store_.get());
    store.full = true;
    {
        MDownloadManager m(&store);
        DownloadTaskRequest r;
        r.url = CString::fromUtf8(url);
        r.path = target("unsaved.bin");
        EXPECT_FALSE(m.addTask(r));
        EXPECT_EQ(m.count(), 0);
        bool told = false;
        for (const Call& c : shell_.calls())
            told = told || (c.kind == "message" && c.text == CString(MDownloadManager::kNotStored).toUtf8());
        EXPECT_TRUE(told);
    }
    EXPECT_FALSE(platform::pathExists(target("unsaved.bin")));
    EXPECT_FALSE(platform::pathExists(target("unsaved.bin.part")));
    // Space again: the next start knows no task; a new one is stored and runs.
    store.full = false;
    MDownloadManager m(&store);
    EXPECT_EQ(m.count(), 0);
    auto t = download(m, url, "unsaved.bin");
    ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(300000));
}

class ScriptDownload : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        VORLA_START_PEER(peer_);
    }
    vtest::ScriptPeer peer_;
};

TEST_F(ScriptDownload, CutConnectionsResumeToTheExactBytes) {
    // Cut once one byte before a segment's end, once mid-segment, and once
    // at the first byte of a segment: the retries fetch exactly the rest.
    const int len = 300000;
    MDownloadManager m(store_.get());
    for (int cut : {65535, 100000, 131072}) {
        std::string name = "cut" + std::to_string(cut) + ".bin";
        auto t = download(m, peer_.url("/dl?len=300000&once=1&cut=" + std::to_string(cut)), name);
        ASSERT_EQ(t->state(), kDownloadDone) << cut << " " << t->errorText().toUtf8();
        EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(len)) << cut;
    }
}

TEST_F(ScriptDownload, ServerIgnoringRangeGivesOneWholeBody) {
    MDownloadManager m(store_.get());
    auto t = download(m, peer_.url("/dl?len=200000&norange=1"), "norange.bin");
    ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == vtest::patternBytes(200000));
    EXPECT_FALSE(t->sizeKnown());
    // A body of 200 cut short is not Done: it cannot be resumed, and the
    // task says so (the retry's range came back whole).
    auto cut = download(m, peer_.url("/dl?len=200000&norange=1&cut=150000"), "norangecut.bin");
    EXPECT_EQ(cut->state(), kDownloadError);
    EXPECT_EQ(cut->errorText(), CString(MDownloadTask::kNoRanges));
    // A server that serves ranges but cuts every answer at the same byte:
    // the file ends early, every time.
    auto shorter = download(m, peer_.url("/dl?len=200000&cut=150000"), "short.bin");
    EXPECT_EQ(shorter->state(), kDownloadError);
    EXPECT_EQ(shorter->errorText(), CString(MDownloadTask::kCutShort));
    EXPECT_EQ(shorter->downloadedBytes(), 200000 - (196607 - 150000 + 1));  // all but [150000, 196607]
}

TEST_F(ScriptDownload, LyingContentRangeIsRefusedAndNothingIsWritten) {
    MDownloadManager m(store_.get());
    for (const char* lie : {"shift", "wide", "total"}) {
        std::string name = std::string("lie-") + lie + ".bin";
        auto t = download(m, peer_.url(std::string("/dl?len=200000&lie=") + lie), name);
        EXPECT_EQ(t->state(), kDownloadError) << lie;
        if (std::string(lie) == "total") {
            // The first answer cannot be checked against anything: what was
            // taken is right, and the end that is not there is never Done.
            std::string got = vtest::readFile(nativeOf(t->partPath()));
            EXPECT_TRUE(got == vtest::patternBytes(got.size()));
            continue;
        }
        EXPECT_EQ(t->downloadedBytes(), 0) << lie;
        EXPECT_FALSE(platform::pathExists(t->path())) << lie;
        EXPECT_EQ(t->errorText(), CString(MDownloadTask::kWrongRange)) << lie;
    }
    // Every range after the first answered from one byte earlier than asked:
    // the first segment (asked from byte 0, answered truly) is all the task
    // takes, and no byte of the file stands where another belongs.
    auto early = download(m, peer_.url("/dl?len=200000&lie=early"), "lie-early.bin");
    EXPECT_EQ(early->state(), kDownloadError);
    EXPECT_EQ(early->downloadedBytes(), 65536);
    const std::string got = vtest::readFile(nativeOf(early->partPath()));
    ASSERT_GE(got.size(), 65536u);
    EXPECT_TRUE(got.compare(0, 65536, vtest::patternBytes(65536)) == 0);
}

TEST_F(ScriptDownload, NotFoundWalksTheFourRequestVariants) {
    MDownloadManager m(store_.get());
    auto t = download(m, peer_.url("/status/404"), "missing.bin");
    EXPECT_EQ(t->state(), kDownloadError);
    EXPECT_EQ(t->errorText(), CString(u"The server refused the file (HTTP 404)."));
    auto got = peer_.received();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].header("Range"), "bytes=0-65535");
    EXPECT_EQ(got[0].header("Connection"), "");
    EXPECT_EQ(got[1].header("Range"), "");
    EXPECT_EQ(got[1].header("Connection"), "close");
    EXPECT_EQ(got[2].header("Range"), "bytes=0-");
    EXPECT_EQ(got[2].header("Connection"), "close");
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(got[i].header("Range"), "") << i;
        EXPECT_NE(got[i].header("Accept").find("application/vnd.oma.dd+xml"), std::string::npos);
    }
}

TEST_F(ScriptDownload, WatchdogCutsAStalledConnectionAndRetriesAreBounded) {
    MTimeoutWatchdog::setTimeoutMs(200);
    settings_.values.dtt = 1;
    MDownloadManager m(store_.get());
    int before = MTimeoutWatchdog::instance().aborts();
    auto start = std::chrono::steady_clock::now();
    auto t = download(m, peer_.url("/dl?len=100000&stall=40000&stallsec=30"), "stall.bin");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(t->state(), kDownloadError);
    EXPECT_EQ(t->errorText(), CString(MDownloadTask::kStalled));
    EXPECT_GE(MTimeoutWatchdog::instance().aborts(), before + 1);
    EXPECT_LT(took, std::chrono::seconds(15));
    // What arrived before the stall is on disk and counted.
    EXPECT_EQ(t->downloadedBytes(), 40000);
    EXPECT_TRUE(vtest::readFile(nativeOf(t->partPath())).substr(0, 40000) == vtest::patternBytes(40000));
    MTimeoutWatchdog::setTimeoutMs(50000);
}

// The speed shown follows the bytes: about the peer's pace (100,000 bytes a
// second) while they come, lower and lower once they stop, and 0 when
// nothing came for a whole window.
TEST_F(ScriptDownload, TheSpeedFallsToNothingThroughAStall) {
    settings_.values.dtt = 1;
    settings_.values.mds = 1 << 20;
    MDownloadManager m(store_.get());
    DownloadTaskRequest r;
    r.url = CString::fromUtf8(peer_.url("/dl?len=400000&rate=100000&stall=200000&stallsec=30"));
    r.path = target("speed.bin");
    ASSERT_TRUE(m.addTask(r));
    auto t = m.taskAt(0);
    ASSERT_TRUE(waitFor([&] { return t->downloadedBytes() >= 200000; }));
    const auto stalled = std::chrono::steady_clock::now();
    const int64_t flowing = t->speed();
    EXPECT_GT(flowing, 50000);
    EXPECT_LT(flowing, 150000);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int64_t slowing = t->speed();
    EXPECT_EQ(t->state(), kDownloadRun);
    EXPECT_LT(slowing, flowing * 3 / 4);
    EXPECT_GT(slowing, 0);
    std::this_thread::sleep_until(stalled + std::chrono::milliseconds(MDownloadTask::kStallMs + 500));
    EXPECT_EQ(t->state(), kDownloadRun);
    EXPECT_EQ(t->speed(), 0);
    EXPECT_EQ(t->downloadedBytes(), 200000);
    m.pauseTask(0);
}

// The time left follows the pace from its first estimate: 800,000 bytes at
// 100,000 a second, asked with about 500,000 still to come, is about 5 s.
TEST_F(ScriptDownload, TheTimeLeftFollowsThePaceFromTheFirstEstimate) {
    settings_.values.dtt = 1;
    settings_.values.mds = 1 << 20;
    MDownloadManager m(store_.get());
    DownloadTaskRequest r;
    r.url = CString::fromUtf8(peer_.url("/dl?len=800000&rate=100000"));
    r.path = target("left.bin");
    ASSERT_TRUE(m.addTask(r));
    auto t = m.taskAt(0);
    ASSERT_TRUE(waitFor([&] { return t->downloadedBytes() >= 250000; }));
    const int64_t left = t->remainingMs();
    const int64_t toCome = 800000 - t->downloadedBytes();
    EXPECT_GT(left, toCome * 1000 / 100000 / 2) << toCome;
    EXPECT_LT(left, toCome * 1000 / 100000 * 2) << toCome;
    m.pauseTask(0);
}

TEST_F(ScriptDownload, ServerThatNeverAnswersEndsInErrorAfterThreeWaits) {
    // A server that takes the request and never answers: each of the
    // connection's three tries is one wait for the answer's head, with no
    // tries of the transport's own in between, so the download ends in Error
    // after three waits (45 s each at the real settings).
    MWinInetConnection::setDataWaitMs(300);
    settings_.values.dtt = 1;
    MDownloadManager m(store_.get());
    auto start = std::chrono::steady_clock::now();
    auto t = download(m, peer_.url("/stall-head"), "silent.bin");
    auto took = std::chrono::steady_clock::now() - start;
    MWinInetConnection::setDataWaitMs(MWinInetConnection::kDataWaitMs);
    EXPECT_EQ(t->state(), kDownloadError);
    EXPECT_EQ(t->errorText(), CString(MDownloadTask::kUnreachable));
    EXPECT_EQ(peer_.received().size(), 3u);
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
}

// An answer whose head runs past the transport's cap (300 KB of header
// lines, then a short body) is refused at once: the server is asked once,
// not once per try, and the task says the answer was too large rather than
// that the server could not be reached.
TEST_F(ScriptDownload, AnAnswerHeadPastTheCapIsRefusedOnceAndSaysSo) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    for (int i = 0; head.size() < 300 * 1024; ++i)
        head += "X-Pad-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
    peer_.setCanned("bighead", head + "Content-Length: 10\r\n\r\n0123456789");
    settings_.values.dtt = 1;
    MDownloadManager m(store_.get());
    auto t = download(m, peer_.url("/raw/bighead"), "bighead.bin");
    EXPECT_EQ(t->state(), kDownloadError);
    EXPECT_EQ(t->errorText(), CString(u"The server's answer was too large, so the file was not downloaded."));
    EXPECT_EQ(peer_.received().size(), 1u);
    EXPECT_EQ(t->downloadedBytes(), 0);
}

TEST_F(ScriptDownload, AttachmentNamesNameTheFileAndTwoTasksNeverShareOne) {
    // Two tasks at once whose answers name the same file (with a folder step
    // in it): each file lands in the tasks' folder under its own name, whole.
    settings_.values.dtc = 2;
    const uint64_t len = 200000;
    MDownloadManager m(store_.get());
    for (int i = 0; i < 2; ++i) {
        DownloadTaskRequest r;
        r.url = CString::fromUtf8(peer_.url("/dl?len=200000&name=../report.bin&n=" + std::to_string(i)));
        r.fileName = CString::fromUtf8("asked" + std::to_string(i));
        r.path = target("asked" + std::to_string(i));  // the name asked for: the answer may rename it
        ASSERT_TRUE(m.addTask(r));
    }
    ASSERT_TRUE(
        waitFor([&] { return m.taskAt(0)->state() == kDownloadDone && m.taskAt(1)->state() == kDownloadDone; }));
    EXPECT_EQ((std::set<CString>{m.taskAt(0)->path(), m.taskAt(1)->path()}),
              (std::set<CString>{target("report.bin"), target("report(1).bin")}));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(vtest::readFile(nativeOf(m.taskAt(i)->path())) == vtest::patternBytes(len)) << i;
    EXPECT_FALSE(platform::pathExists(target("asked0")));
    EXPECT_FALSE(platform::pathExists(target("asked1")));
}

// A body the transport does not hold to a length is bounded: a gzip answer
// may unpack to at most a hundred times what it announced, and no body may
// leave the disk all but full. Past a bound the task stops in Error, says
// why and keeps none of its bytes. An ordinary file sent gzip-packed, and a
// body without a length where there is room, arrive whole (the controls).
TEST_F(ScriptDownload, BodiesOfUnknownLengthStopAtTheirBounds) {
    settings_.values.dtt = 1;
    MDownloadManager m(store_.get());
    auto gone = [&](const std::shared_ptr<MDownloadTask>& t) {
        EXPECT_FALSE(platform::pathExists(t->path())) << t->path();
        EXPECT_FALSE(platform::pathExists(MDownloadTask::partPathOf(t->path()))) << t->path();
        EXPECT_EQ(t->downloadedBytes(), 0);
    };
    auto told = [&](const CString& text) {
        for (const Call& c : shell_.calls())
            if (c.kind == "message" && c.text == text.toUtf8()) return true;
        return false;
    };

    // 50 MB of zeros packed into some 50 KB.
    auto bomb = download(m, peer_.url("/gzip-zeros?len=52428800"), "bomb.bin");
    EXPECT_EQ(bomb->state(), kDownloadError);
    EXPECT_EQ(bomb->errorText(), CString(MDownloadTask::kExpandsTooFar));
    gone(bomb);
    EXPECT_TRUE(waitFor([&] { return told(MDownloadTask::kExpandsTooFar); }));

    std::string text;
    for (int i = 0; text.size() < 1000000; ++i)
        text += "line " + std::to_string(i) + " of the server log: GET /index.html HTTP/1.1 200 OK\n";
    peer_.setCanned("log.txt", text);
    auto packed = download(m, peer_.url("/gzip-canned/log.txt"), "log.txt");
    ASSERT_EQ(packed->state(), kDownloadDone) << packed->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(packed->path())) == text);
    EXPECT_EQ(packed->totalSize(), int64_t(text.size()));

    // Room for 100000 bytes beyond the reserve: a 300000-byte body without
    // a length stops before it takes the reserve.
    static std::atomic<int64_t> room{100000};
    MDownloadTask::setFreeSpaceSource([](const CString&) { return MDownloadTask::kSpaceReserve + room.load(); });
    auto full = download(m, peer_.url("/bytes?chunked=1&len=300000"), "full.bin");
    EXPECT_EQ(full->state(), kDownloadError);
    EXPECT_EQ(full->errorText(), CString(MDownloadTask::kLackOfSpace));
    gone(full);
    room = 1000000;
    auto fits = download(m, peer_.url("/bytes?chunked=1&len=300000&n=2"), "fits.bin");
    MDownloadTask::setFreeSpaceSource(nullptr);
    ASSERT_EQ(fits->state(), kDownloadDone) << fits->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(fits->path())) == vtest::patternBytes(300000));
}

}  // namespace
}  // namespace dltest
