// The proxied job with a form that carries files, against the service
// double: the files go to the upload server first (checked there by the
// chunk table and SHA-256 from sha256sum), then the form's packet names each
// file by its place on the upload server; a refused chunk fails the upload,
// the window is told "upload failed" and no packet goes out.
#include "document/net_load_bean.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "common/command_output.h"
#include "common/peers.h"
#include "document/error_page_loader.h"
#include "document/loader_test_util.h"
#include "layout/zv_page.h"
#include "net/download_record.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "common/service_fixture.h"
#include "net/socket_connection.h"
#include "support/log.h"
#include "support/shell_services.h"

namespace {

class JobSink : public MZoneListener {
public:
    ~JobSink() override {
        for (MZVPage* p : pages) p->release();
    }
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* page, int) override {
        std::lock_guard<std::mutex> g(m);
        pages.push_back(page);
    }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {
        std::lock_guard<std::mutex> g(m);
        finished = true;
        cv.notify_all();
    }
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString& a) override {
        std::lock_guard<std::mutex> g(m);
        opened.push_back(a.toUtf8());
    }
    intptr_t sendCommand(int, intptr_t) override { return 0; }
    bool waitFinished(int ms) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return finished; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::vector<MZVPage*> pages;
    std::vector<std::string> opened;
};

class NetJob : public vtest::ServiceDoubleProfile<NetJob> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<NetJob>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        std::filesystem::create_directories(temp.path() + "/root/up");
        IAppContext::setUploadServer(CString::fromUtf8("127.0.0.1," + std::to_string(peer_->port()) + ",/upload/j"));
        IAppContext::instance().setDSN(u"SN-9");
        IAppContext::instance().serverConfig().setDefaultServer(CString::fromUtf8(peer_->url("/proxy/j")));
        markRecords();
    }
    void TearDown() override {
        IAppContext::setUploadServer(CString());
        vtest::ServiceDoubleProfile<NetJob>::TearDown();
    }
    void runJob(const MPageRequest& request, JobSink& sink) {
        MNetLoadBean* job = MNetLoadBean::create();
        job->open(&sink, request, 0);
        ASSERT_EQ(job->start(), 1);
        EXPECT_TRUE(sink.waitFinished(60000));
        vtest::releaseEndedJob(job);
    }
    std::vector<vtest::ServicePeer::Record> received(const char* kind) { return recordsSinceMark(kind); }
    MPageRequest formWithFile() {
        vtest::writeFile(temp.path() + "/root/up/f.bin", vtest::patternBytes(30000));
        MPageRequest r;
        r.url = u"http://example.org/form";
        r.method = u"post";
        r.contentType = u"multipart/form-data";
        r.fetchMode = 1;
        r.addField(u"a", u"1");
        r.uploadFiles.add(u"photo", u"\\up\\f.bin");
        return r;
    }
};

TEST_F(NetJob, FormFilesAreUploadedFirstThenTheFormNamesThemByTheirUploadAddress) {
    JobSink sink;
    runJob(formWithFile(), sink);
    const auto uploads = received("upload");
    ASSERT_FALSE(uploads.empty());
    const auto& end = uploads.back();
    EXPECT_EQ(end.get("end"), "1");
    EXPECT_EQ(end.get("sn"), "SN-9");
    EXPECT_EQ(end.get("file.0.name"), "f.bin");
    EXPECT_EQ(end.get("file.0.sha256"),
              vtest::commandOutput("sha256sum '" + temp.path() + "/root/up/f.bin' | cut -d' ' -f1"));
    const auto proxied = received("proxy");
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_TRUE(proxied[0].ok) << proxied[0].error;
    const auto fields = proxied[0].all("item.48");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "a=1");
    EXPECT_EQ(fields[1], "photo=file|upload://SN-9:" + end.get("session") + ":0");
    std::lock_guard<std::mutex> g(sink.m);
    EXPECT_EQ(sink.pages.size(), 1u);
    EXPECT_TRUE(sink.opened.empty());
}

TEST_F(NetJob, AFailedUploadTellsTheWindowAndSendsNoForm) {
    peer_->setCanned("upload_j.refuse", "0\n");
    MSocketConnection::setRetryPauseMs(10);
    JobSink sink;
    runJob(formWithFile(), sink);
    MSocketConnection::setRetryPauseMs(MSocketConnection::kRetryPauseMs);
    peer_->setCanned("upload_j.refuse", "");
    EXPECT_TRUE(received("proxy").empty());
    for (const auto& r : received("upload")) EXPECT_EQ(r.get("end"), "0");
    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], "ext:cmd:msgbox:upload failed: A part was not acknowledged");
    EXPECT_TRUE(sink.pages.empty());
}

// Without an upload server the window is told so in words apart from
// "upload failed", and nothing goes out.
TEST_F(NetJob, NoUploadServerIsSaidInASentenceOfItsOwn) {
    IAppContext::setUploadServer(CString());
    JobSink sink;
    runJob(formWithFile(), sink);
    EXPECT_TRUE(received("proxy").empty());
    EXPECT_TRUE(received("upload").empty());
    std::lock_guard<std::mutex> g(sink.m);
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], "ext:cmd:msgbox:upload failed: Upload server could not be used");
}

// A service server that never answers, or sends its head a byte at a time,
// cannot hold the job past the answer's deadline: the job ends with the
// error page.
TEST_F(NetJob, ASilentOrDrippingServerEndsTheJobByTheAnswersDeadline) {
    static vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    registerNonMarkupLoaders();
    MServerConfig& config = IAppContext::instance().serverConfig();
    MNetLoadBean::setAnswerTimeMs(1500);
    for (const char* path : {"/stall-head", "/drip-head?delay=100"}) {
        SCOPED_TRACE(path);
        config.reset();
        config.setDefaultServer(CString::fromUtf8(odd.url(path)));
        MPageRequest r;
        r.url = u"http://example.org/slow";
        r.fetchMode = 1;
        JobSink sink;
        const auto t0 = std::chrono::steady_clock::now();
        runJob(r, sink);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
        std::lock_guard<std::mutex> g(sink.m);
        ASSERT_EQ(sink.pages.size(), 1u) << MLog::instance()->text().toUtf8();  // the error page
        EXPECT_TRUE(sink.opened.empty());
    }
    MNetLoadBean::setAnswerTimeMs(0);
    config.reset();
}

}  // namespace

namespace {

std::string be32(int32_t v) {
    const uint32_t u = uint32_t(v);
    return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}

}  // namespace

// The service's binary command 30004 (a 32-bit length, a name, the bytes):
// bytes the answer holds become the download's data; a negative length, one
// over the cap or an answer that ends before its bytes fail the answer
// cleanly (the job cancels, nothing is stored, nothing huge is allocated).
// 30002 and 30003 are taken (so the page goes on) and read nothing; 30001
// is left to the reader, which drops its body.
TEST(NetJobCommands, RecordsThirtyThousandTwoAndThreeAreTakenWithoutReading) {
    const std::string after = "rest";
    for (int code : {30002, 30003}) {
        MByteArrayStream stream(after.data(), int(after.size()), true);
        MNetLoadBean* job = MNetLoadBean::create();
        EXPECT_TRUE(job->onServerBinaryCommand(stream, code)) << code;
        EXPECT_EQ(job->state(), 0);
        EXPECT_EQ(job->download(), nullptr);
        uint8_t b = 0;
        EXPECT_TRUE(stream.readByte(b));
        EXPECT_EQ(b, 'r');
        job->release();
    }
    MByteArrayStream stream(after.data(), int(after.size()), true);
    MNetLoadBean* job = MNetLoadBean::create();
    EXPECT_FALSE(job->onServerBinaryCommand(stream, 30001));
    job->release();
}

TEST(NetJobCommands, TheBinaryDownloadCommandTakesOnlyTheBytesItHolds) {
    struct Case {
        const char* what;
        int32_t length;
        int given;  // bytes present after the name
        bool stored;
    };
    const Case cases[] = {
        {"whole", 5, 5, true},
        {"empty", 0, 0, true},
        {"negative", -1, 5, false},
        {"over the cap", MNetLoadBean::kMaxDownloadData + 1, 8, false},
        {"near 2^31", 0x7FFFFFF0, 8, false},
        {"cut short", 100, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = be32(c.length) + std::string{0, 6} + "tune.m" + std::string(size_t(c.given), 'x');
        MByteArrayStream stream(bytes.data(), int(bytes.size()), true);
        MNetLoadBean* job = MNetLoadBean::create();
        EXPECT_TRUE(job->onServerBinaryCommand(stream, 30004));
        EXPECT_EQ(job->state() == 0, c.stored);
        ASSERT_EQ(job->download() != nullptr, c.stored);
        if (c.stored) {
            EXPECT_EQ(job->download()->dataName.toUtf8(), "tune.m");
            EXPECT_EQ(job->download()->data, std::string(size_t(c.length), 'x'));
        }
        job->release();
    }
}
