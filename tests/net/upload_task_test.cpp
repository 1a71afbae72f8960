// File upload in numbered chunks against the service double's upload
// server, which checks every chunk's query and headers, acknowledges with
// "upload_rst: 0" (or refuses chosen numbers), requires the end chunk to
// come after every other one was acknowledged, joins the chunks by number
// and takes the files apart by the chunk table. The files' SHA-256 comes
// from sha256sum.
#include "net/upload_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "common/command_output.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/wait.h"
#include "net/socket_connection.h"

namespace {

class Progress : public MUploadListener {
public:
    void onUploadPercent(int p) override {
        std::lock_guard<std::mutex> g(m);
        percents.push_back(p);
    }
    void onUploadText(const CString& t) override {
        std::lock_guard<std::mutex> g(m);
        last = t.toUtf8();
    }
    std::mutex m;
    std::vector<int> percents;
    std::string last;
};

class Upload : public vtest::ServiceDoubleProfile<Upload> {
protected:
    void SetUp() override {
        vtest::ServiceDoubleProfile<Upload>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        std::filesystem::create_directories(temp.path() + "/root/up/sub dir");
        markRecords();
        MSocketConnection::setRetryPauseMs(10);
    }
    void TearDown() override {
        MSocketConnection::setRetryPauseMs(MSocketConnection::kRetryPauseMs);
        vtest::ServiceDoubleProfile<Upload>::TearDown();
    }
    // A device path and its native file, filled with pattern bytes.
    CString makeFile(const std::string& rel, size_t size) {
        vtest::writeFile(native(rel), vtest::patternBytes(size));
        std::string device = "\\" + rel;
        for (char& c : device) c = c == '/' ? '\\' : c;
        return CString::fromUtf8(device);
    }
    std::string native(const std::string& rel) const { return temp.path() + "/root/" + rel; }
    std::string sha(const std::string& rel) const {
        return vtest::commandOutput("sha256sum '" + native(rel) + "' | cut -d' ' -f1");
    }
    CString server(const std::string& name) const {
        return CString::fromUtf8("127.0.0.1," + std::to_string(peer_->port()) + ",/upload/" + name);
    }
    std::vector<vtest::ServicePeer::Record> uploads() { return recordsSinceMark("upload"); }
};

TEST_F(Upload, FilesArriveWholeUnderTheirBaseNamesWithTheEndChunkLast) {
    NameValueList files;
    files.add(u"photo", makeFile("up/sub dir/big.bin", 100000));
    files.add(u"exact", makeFile("up/exact.bin", 1024));  // an exact multiple of 512
    files.add(u"tiny", makeFile("up/s\xc3\xa9.txt", 1));
    Progress progress;
    MUploadTask task(u"DSN1", server("a"), &progress);
    task.setFiles(files);
    ASSERT_TRUE(task.checkServer()) << task.getName().toUtf8();
    ASSERT_TRUE(task.start()) << task.getName().toUtf8();

    auto recs = uploads();
    ASSERT_FALSE(recs.empty());
    for (const auto& r : recs) EXPECT_TRUE(r.ok) << r.error;
    const auto& end = recs.back();
    EXPECT_EQ(end.get("end"), "1");
    EXPECT_EQ(end.get("seq"), std::to_string(recs.size() - 1));
    EXPECT_EQ(end.get("sn"), "DSN1");
    EXPECT_EQ(end.get("session"), task.session().toUtf8());
    const std::pair<const char*, const char*> expect[] = {
        {"big.bin", "up/sub dir/big.bin"}, {"exact.bin", "up/exact.bin"}, {"s\xc3\xa9.txt", "up/s\xc3\xa9.txt"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(end.get("file." + std::to_string(i) + ".name"), expect[i].first);
        EXPECT_EQ(end.get("file." + std::to_string(i) + ".sha256"), sha(expect[i].second)) << i;
    }
    for (size_t i = 0; i + 1 < recs.size(); ++i) EXPECT_EQ(recs[i].get("end"), "0");

    NameValueList entries;
    task.listEntries(entries);
    ASSERT_EQ(entries.count(), 3);
    EXPECT_EQ(entries.nameAt(1).toUtf8(), "exact");
    EXPECT_EQ(entries.valueAt(1).toUtf8(), "file|upload://DSN1:" + task.session().toUtf8() + ":1");

    std::lock_guard<std::mutex> g(progress.m);
    ASSERT_FALSE(progress.percents.empty());
    for (int p : progress.percents) EXPECT_LE(p, 100);
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(progress.last.substr(0, 10), "Uploading ");
}

TEST_F(Upload, SenderCountFollowsTheTotalSize) {
    const std::pair<int64_t, int> table[] = {{0, 2},      {100000, 2},   {102400, 3},          {153599, 3},
                                             {153600, 6}, {20 << 20, 6}, {int64_t(5) << 31, 6}};
    for (auto [size, n] : table) EXPECT_EQ(MUploadTask::senderCount(size), n) << size;
}

TEST_F(Upload, AChunkNeverAcknowledgedFailsTheUploadAndTheEndIsNotSent) {
    peer_->setCanned("upload_r.refuse", "1\n");
    NameValueList files;
    files.add(u"f", makeFile("up/r.bin", 60000));
    MUploadTask task(u"DSN1", server("r"));
    task.setFiles(files);
    ASSERT_TRUE(task.checkServer());
    EXPECT_FALSE(task.start());
    EXPECT_FALSE(task.getName().IsEmpty());
    int refused = 0;
    for (const auto& r : uploads()) {
        EXPECT_EQ(r.get("end"), "0") << "the end chunk went out after a hole";
        if (r.get("refused") == "1") {
            EXPECT_EQ(r.get("seq"), "1");
            ++refused;
        }
    }
    // The refused chunk went out whole: it is not sent a second time.
    EXPECT_EQ(refused, 1);
}

TEST_F(Upload, FilesThatCannotBeReadFailWithTheirMessage) {
    // Missing at the check; an empty server host.
    NameValueList missing;
    missing.add(u"f", u"\\up\\none.bin");
    MUploadTask a(u"S", server("m"));
    a.setFiles(missing);
    EXPECT_FALSE(a.checkServer());
    EXPECT_EQ(a.getName().toUtf8(), "\\up\\none.bin Failure to open the file");
    NameValueList one;
    one.add(u"f", makeFile("up/one.bin", 10));
    MUploadTask b(u"S", u",80,/x");
    b.setFiles(one);
    EXPECT_FALSE(b.checkServer());
    EXPECT_EQ(b.getName().toUtf8(), "Upload server could not be used");

    // A file that shrinks or vanishes after the check fails the upload, and
    // the end chunk never goes out.
    for (int vanish = 0; vanish < 2; ++vanish) {
        NameValueList f;
        f.add(u"f", makeFile("up/change.bin", 50000));
        MUploadTask t(u"S", server("c"));
        t.setFiles(f);
        ASSERT_TRUE(t.checkServer());
        if (vanish)
            std::filesystem::remove(native("up/change.bin"));
        else
            std::filesystem::resize_file(native("up/change.bin"), 20000);
        markRecords();
        EXPECT_FALSE(t.start()) << vanish;
        for (const auto& r : uploads()) EXPECT_EQ(r.get("end"), "0");
    }
}

TEST_F(Upload, GivingUpStopsTheSendersAtOnce) {
    // A server that never answers: every sender sits in an exchange.
    vtest::ScriptPeer silent;
    VORLA_START_PEER(silent);
    NameValueList files;
    files.add(u"f", makeFile("up/g.bin", 200000));
    MUploadTask task(u"S", CString::fromUtf8("127.0.0.1," + std::to_string(silent.port()) + ",/stall-head"));
    task.setFiles(files);
    ASSERT_TRUE(task.checkServer());
    bool result = false;
    std::thread t([&] { result = task.start(); });
    // Every sender's chunk has arrived and waits for its answer.
    const size_t senders = size_t(MUploadTask::senderCount(200000));
    EXPECT_TRUE(vtest::waitFor([&] { return silent.requests().size() >= senders; }));
    const auto t0 = std::chrono::steady_clock::now();
    task.setDone();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(result);  // the caller gave up; the job is already cancelled
}

}  // namespace
