// A download killed with SIGKILL mid-way comes back Paused after a restart,
// with every stored segment's [start, pos) equal to the source in the
// partial file beside the target (the target's name stays free), and
// resumes to the whole file under its name. Out of space (a file-size limit, so writes fail
// with EFBIG) stops the task in Error with the message, and what is counted
// is on disk.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/command_output.h"
#include "download/task_record.h"
#include "download_fixture.h"

namespace dltest {
namespace {

vtest::NginxPeer& nginx() {
    static vtest::NginxPeer peer;
    return peer;
}

std::string selfExe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The child's side: downloads VORLA_DL_URL into VORLA_DL_DIR\VORLA_DL_NAME
// with the profile in VORLA_DL_DIR, until it is killed or done.
TEST(DownloadChild, Run) {
    const char* dir = std::getenv("VORLA_DL_DIR");
    if (!dir) GTEST_SKIP() << "runs only as the child of the resume tests";
    signal(SIGXFSZ, SIG_IGN);
    platform::setProfileFolder(dir);
    ASSERT_TRUE(platform::registryOpen(std::string(dir) + "/registry.db"));
    MSyncDataStore store(CString(u"Software\\DU_VUZ"), CString(u"DB"));
    TestSettings settings;
    settings.values.mds = 65536;
    settings.values.dtt = 3;
    IDownloadSettingsSource::registerSource(&settings);
    RecordingShell shell;
    IUIApp::registerApp(&shell);
    MDownloadManager m(&store);
    DownloadTaskRequest r;
    r.url = CString::fromUtf8(std::getenv("VORLA_DL_URL"));
    r.path = CString::fromUtf8(dir) + u"\\" + CString::fromUtf8(std::getenv("VORLA_DL_NAME"));
    ASSERT_TRUE(m.addTask(r));
    auto t = m.taskAt(0);
    waitFor([&] { return t->state() != kDownloadRun; }, 60000);
    std::string messages;
    for (const Call& c : shell.calls()) messages += c.text + "\n";
    vtest::writeFile(std::string(dir) + "/child-result.txt",
                     std::to_string(t->state()) + "\n" + t->errorText().toUtf8() + "\n" + messages);
    IUIApp::registerApp(nullptr);
    IDownloadSettingsSource::registerSource(nullptr);
}

class ResumeTest : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        VORLA_START_PEER(nginx());
        VORLA_START_PEER(script_);
    }
    vtest::ScriptPeer script_;
    // Starts the child on the URL; the shell line may set limits first.
    bool spawnChild(vtest::ChildProcess& child, const std::string& url, const std::string& name,
                    const std::string& limits = "") {
        std::string cmd = limits + "VORLA_DL_DIR='" + tmp_.path() + "' VORLA_DL_URL='" + url + "' VORLA_DL_NAME='" +
                          name + "' exec '" + selfExe() + "' --gtest_filter=DownloadChild.Run";
        return child.spawn({"/bin/bash", "-c", cmd}, tmp_.file("child.log"));
    }
};

TEST_F(ResumeTest, KilledMidDownloadComesBackPausedAndResumesToTheWholeFile) {
    const uint64_t size = 5u << 20;
    const std::string source = vtest::patternBytes(size);
    // The child's registry is its own: close ours while it runs.
    store_.reset();
    platform::registryClose();
    vtest::ChildProcess child;
    ASSERT_TRUE(spawnChild(child, script_.url("/dl?len=5242880&rate=400000"), "big.bin"));
    // The bytes come under the partial name; the real name stays free
    // until the file is whole.
    const std::string file = tmp_.file("big.bin"), part = tmp_.file("big.bin.part");
    ASSERT_TRUE(waitFor([&] { return platform::fileSize(CString::fromUtf8(part)) > 400000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
    int status = 0;
    waitpid(child.pid(), &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << vtest::readFile(tmp_.file("child-result.txt"));

    ASSERT_TRUE(platform::registryOpen(tmp_.file("registry.db")));
    store_ = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"DB"));
    MDownloadManager m(store_.get());
    ASSERT_EQ(m.count(), 1);
    auto t = m.taskAt(0);
    EXPECT_EQ(t->state(), kDownloadPaused);
    EXPECT_TRUE(t->sizeKnown());
    int64_t had = t->downloadedBytes();
    EXPECT_GT(had, 0);
    EXPECT_LT(had, int64_t(size));
    EXPECT_FALSE(std::filesystem::exists(file));
    expectSegmentsOnDisk(t->segments(), vtest::readFile(part), source);
    // Each unfinished segment is asked for from its stored pos on.
    std::set<long> resumeAt;
    for (const DownloadSegment& s : t->segments())
        if (!s.complete()) resumeAt.insert(s.pos);
    const size_t asked = script_.received().size();
    m.resumeTask(0);
    ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadDone; }))
        << t->state() << " " << t->errorText().toUtf8() << " " << t->downloadedBytes();
    EXPECT_TRUE(vtest::readFile(file) == source);
    EXPECT_FALSE(std::filesystem::exists(part));
    auto requests = script_.received();
    ASSERT_GT(requests.size(), asked);
    for (size_t i = asked; i < requests.size(); ++i) {
        long a = -1, b = -1;
        ASSERT_EQ(std::sscanf(requests[i].header("Range").c_str(), "bytes=%ld-%ld", &a, &b), 2);
        EXPECT_TRUE(resumeAt.count(a)) << a;
    }
    EXPECT_EQ(requests.size() - asked, resumeAt.size());
}

TEST_F(ResumeTest, OutOfSpaceStopsInErrorWithWhatWasWrittenCounted) {
    const uint64_t size = 1000000;
    vtest::writePatternFile(nginx().docRoot() + "/space.bin", size);
    store_.reset();
    platform::registryClose();
    vtest::ChildProcess child;
    // bash counts -f in 1024-byte blocks: files may not pass 400 KB.
    ASSERT_TRUE(spawnChild(child, nginx().url("/space.bin"), "space.bin", "ulimit -f 400; "));
    ASSERT_TRUE(waitFor([&] { return !child.running(); }, 60000));
    std::string result = vtest::readFile(tmp_.file("child-result.txt"));
    ASSERT_FALSE(result.empty()) << vtest::readFile(tmp_.file("child.log"));
    EXPECT_EQ(result.substr(0, 2), "4\n") << result;
    EXPECT_NE(result.find("Lack of space, may not be able to continue to download!"), std::string::npos) << result;

    ASSERT_TRUE(platform::registryOpen(tmp_.file("registry.db")));
    store_ = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"DB"));
    MDownloadManager m(store_.get());
    ASSERT_EQ(m.count(), 1);
    auto t = m.taskAt(0);
    EXPECT_EQ(t->state(), kDownloadError);
    // Why it stopped outlives the program.
    EXPECT_EQ(t->errorText(), CString(MDownloadTask::kLackOfSpace));
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("space.bin")));
    const std::string partial = vtest::readFile(tmp_.file("space.bin.part"));
    const std::string source = vtest::patternBytes(size);
    EXPECT_LE(partial.size(), 400u * 1024);
    int64_t counted = expectSegmentsOnDisk(t->segments(), partial, source);
    EXPECT_GT(counted, 0);
}

// Every byte of the pattern XOR 0x5A: the second version the script peer
// serves once it cut an answer.
std::string secondVersion(size_t n) {
    std::string v = vtest::patternBytes(n);
    for (char& c : v) c = char(uint8_t(c) ^ 0x5A);
    return v;
}

// The first answer is cut at 40 %, and from then on the server has another
// version of the file. Whether it answers the If-Range with the new file
// whole or (ignoring it) with a range of the new file, the task stops in
// Error asking for a restart, with only the old version's bytes counted
// and no file under the real name; the restart fetches the new version.
TEST_F(ResumeTest, AFileThatChangesBetweenRangesIsNeverJoined) {
    const size_t size = 1000000;
    settings_.values.dtt = 1;
    for (const char* ifRange : {"1", "0"}) {
        SCOPED_TRACE(std::string("If-Range honoured: ") + ifRange);
        MDownloadManager m(store_.get());
        const std::string name = std::string("changed") + ifRange + ".bin";
        const size_t asked = script_.received().size();
        auto t = download(
            m, script_.url("/dl?len=1000000&cut=400000&once=1&versions=1&ifrange=" + std::string(ifRange)), name);
        EXPECT_EQ(t->state(), kDownloadError);
        EXPECT_EQ(t->errorText(), CString(MDownloadTask::kChanged));
        // The message may reach the shell just after the state changed.
        EXPECT_TRUE(waitFor([&] {
            for (const Call& c : shell_.calls())
                if (c.text == CString(MDownloadTask::kChanged).toUtf8()) return true;
            return false;
        }));
        EXPECT_FALSE(std::filesystem::exists(nativeOf(t->path())));
        // What is counted is the first version's, up to the cut.
        const int64_t counted =
            expectSegmentsOnDisk(t->segments(), vtest::readFile(nativeOf(t->partPath())), vtest::patternBytes(size));
        EXPECT_EQ(counted, 400000);
        // Every range after the first named the version it continues.
        const auto requests = script_.received();
        ASSERT_GE(requests.size(), asked + 2);
        EXPECT_EQ(requests[asked].header("If-Range"), "");
        for (size_t i = asked + 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("If-Range"), "\"v1\"");

        m.restartTask(m.indexOf(t->id()));
        ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadDone || t->state() == kDownloadError; }));
        ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
        const std::string expected = tmp_.file("expected-" + name);
        vtest::writeFile(expected, secondVersion(size));
        EXPECT_EQ(vtest::commandOutput("sha256sum < '" + nativeOf(t->path()) + "'"),
                  vtest::commandOutput("sha256sum < '" + expected + "'"));
    }
}

// A task stored by an earlier version (no file version in its record),
// half received, resumed against a server that answers every range with
// the whole file: the task stops in Error saying the server does not
// resume, and Restart fetches the file whole.
TEST_F(ResumeTest, AServerThatStopsServingRangesOffersARestart) {
    const size_t size = 200000;
    const std::string source = vtest::patternBytes(size);
    TaskRecord r;
    r.url = CString::fromUtf8(script_.url("/dl?len=200000&norange=1"));
    r.path = target("ranges.bin");
    r.sizeKnown = true;
    r.state = kDownloadPaused;
    r.segments = {{0, 100000, 131071, 1, 1}, {131072, 131072, 199999, 1, 1}};
    const std::string bytes = encodeTaskRecord(r);
    ASSERT_TRUE(store_->write(CString(u"DT77"), bytes.data(), int(bytes.size())));
    ASSERT_TRUE(store_->setString(CString(u"DLSX"), CString(u"DT77|")));
    vtest::writeFile(nativeOf(target("ranges.bin.part")), source.substr(0, 100000));
    MDownloadManager m(store_.get());
    ASSERT_EQ(m.count(), 1);
    auto t = m.taskAt(0);
    ASSERT_EQ(t->downloadedBytes(), 100000);
    m.resumeTask(0);
    ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadError; })) << t->state();
    EXPECT_EQ(t->errorText(), CString(MDownloadTask::kNoRanges));
    EXPECT_EQ(t->downloadedBytes(), 100000);
    m.restartTask(0);
    ASSERT_TRUE(waitFor([&] { return t->state() == kDownloadDone || t->state() == kDownloadError; }));
    ASSERT_EQ(t->state(), kDownloadDone) << t->errorText().toUtf8();
    EXPECT_TRUE(vtest::readFile(nativeOf(t->path())) == source);
}

}  // namespace
}  // namespace dltest
