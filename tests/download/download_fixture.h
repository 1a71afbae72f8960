// Shared pieces of the download tests: a record store in a temporary
// folder, settings the test chooses, a shell that records what the
// downloads announce, and waits with deadlines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "download/download_manager.h"
#include "download/download_settings.h"
#include "download/http_fetch.h"
#include "download/timeout_watchdog.h"
#include "net/inet_connection.h"
#include "net/socket_connection.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/shell_services.h"
#include "support/sync_data_store.h"

namespace dltest {

struct Call {
    std::string kind;  // "send", "post", "chain", "open", "status", "message"
    int command = 0;
    intptr_t argument = 0;
    std::string text;
};

// Stands in for the shell: records commands through the handler chain and
// the window, opened addresses and status texts.
class RecordingShell : public IUIApp {
public:
    intptr_t sendCommand(int command, intptr_t argument, MBrowserZone*) override {
        add({"send", command, argument, ""});
        return 1;
    }
    int handleCommand(int command, intptr_t argument, MZoneListener*) override {
        add({"chain", command, argument, ""});
        return -1;
    }
    int postCommand(int command, intptr_t argument, MBrowserZone*) override {
        add({"post", command, argument, ""});
        return 1;
    }
    int sendUserMessage(const CString& address, MBrowserZone*) override {
        add({"open", 0, 0, address.toUtf8()});
        return 1;
    }
    int postOpenUrl(const CString& address, MBrowserZone*) override {
        add({"open", 0, 0, address.toUtf8()});
        return 1;
    }
    void setStatusText(const CString& text, int) override { add({"status", 0, 0, text.toUtf8()}); }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    void add(Call c) {
        std::lock_guard<std::mutex> g(m_);
        calls_.push_back(std::move(c));
    }

private:
    std::mutex m_;
    std::vector<Call> calls_;
};

class TestSettings : public IDownloadSettingsSource {
public:
    DownloadSettings values;
    DownloadSettings read() override { return values; }
};

// Polls until done; the time only ends a failing run (a loaded machine may
// be slow to start a download's threads or its peer).
inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Every segment's [start, pos) on disk equals the source; answers the bytes counted.
inline int64_t expectSegmentsOnDisk(const std::vector<DownloadSegment>& segments, const std::string& onDisk,
                                    const std::string& source) {
    int64_t counted = 0;
    for (const DownloadSegment& s : segments) {
        if (s.pos == s.start) continue;
        EXPECT_LE(size_t(s.pos), onDisk.size()) << "segment at " << s.start;
        if (size_t(s.pos) > onDisk.size()) continue;
        EXPECT_TRUE(onDisk.compare(size_t(s.start), size_t(s.pos - s.start), source, size_t(s.start),
                                   size_t(s.pos - s.start)) == 0)
            << "segment at " << s.start;
        counted += s.pos - s.start;
    }
    return counted;
}

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProfileFolder(tmp_.path());
        ASSERT_TRUE(platform::registryOpen(tmp_.file("registry.db")));
        store_ = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"DB"));
        settings_.values.mds = 65536;
        settings_.values.dtt = 3;
        settings_.values.dtc = 2;
        IDownloadSettingsSource::registerSource(&settings_);
        IUIApp::registerApp(&shell_);
        MDownloadManager::setMessageSink([this](const CString& t) { shell_.add({"message", 0, 0, t.toUtf8()}); });
        MHttpFetch::setBackoffMs(50);
        MTimeoutWatchdog::setTimeoutMs(50000);
        MWinInetConnection::setRetryPauseMs(50);
        MSocketConnection::setRetryPauseMs(50);
    }
    void TearDown() override {
        IUIApp::registerApp(nullptr);
        IDownloadSettingsSource::registerSource(nullptr);
        MDownloadManager::setMessageSink(nullptr);
        MDownloadManager::setInstallNotifier(nullptr);
    }
    CString target(const std::string& name) const {
        return CString::fromUtf8(tmp_.path()) + u"\\" + CString::fromUtf8(name);
    }
    std::string nativeOf(const CString& p) const { return platform::nativePath(p); }

    // Adds a download and waits until it leaves Wait/Run.
    std::shared_ptr<MDownloadTask> download(MDownloadManager& m, const std::string& url, const std::string& name,
                                            int ms = 60000) {
        DownloadTaskRequest r;
        r.url = CString::fromUtf8(url);
        r.path = target(name);
        EXPECT_TRUE(m.addTask(r));
        auto t = m.taskAt(m.count() - 1);
        EXPECT_TRUE(waitFor(
            [&] {
                int s = t->state();
                return s != kDownloadRun && s != kDownloadWait;
            },
            ms))
            << "still running: " << url;
        return t;
    }

    vtest::TempDir tmp_{"vorla-dl"};
    std::unique_ptr<MSyncDataStore> store_;
    TestSettings settings_;
    RecordingShell shell_;
};

}  // namespace dltest
