// The Download Manager page, its rows and headers, and the task pages, on
// tasks loaded from stored records (as after a restart) in a real record
// store: the show modes and their headers, the rows' texts and bar at
// known pixels with the fixed test font, the menus by state, deleting and
// renaming, and the detail page's sizes against the formats worked out by
// hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/page_host_double.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "common/peers.h"
#include "download/download_manager.h"
#include "download/download_settings.h"
#include "download/task_record.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "render/drawer.h"
#include "render/font.h"
#include "pages/downloads/download_manager_page.h"
#include "pages/downloads/download_rows.h"
#include "pages/downloads/download_task_pages.h"
#include "shell/page_host.h"
#include "support/sync_data_store.h"

namespace {

MFont* fixedFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

// The choice box's answer is the host's `answer`.
struct Host : RecordingPageHost {
    MZVPage* currentPage() override { return latest(); }
};

class DownloadPages : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProfileFolder(tmp_.path());
        ASSERT_TRUE(platform::registryOpen(tmp_.file("registry.db")));
        store_ = std::make_unique<MSyncDataStore>(CString(u"Software\\DU_VUZ"), CString(u"DB"));
    }
    CString target(const std::string& name) const {
        return CString::fromUtf8(tmp_.path()) + u"\\" + CString::fromUtf8(name);
    }
    // A stored task of 1,000,000 bytes with `done` bytes received, its file
    // holding them.
    void storeTask(const std::string& name, int done, int state) {
        TaskRecord r;
        r.url = CString::fromUtf8("http://127.0.0.1:1/" + name);
        r.path = target(name);
        r.sizeKnown = true;
        r.state = state;
        r.segments = {{0, done, 999999, 1, 1}};
        const CString key = CString::fromUtf8("DT" + std::to_string(700 + stored_++));
        const std::string bytes = encodeTaskRecord(r);
        ASSERT_TRUE(store_->write(key, bytes.data(), int(bytes.size())));
        CString list;
        store_->getString(CString(u"DLSX"), list);
        store_->setString(CString(u"DLSX"), list + key + u"|");
        std::ofstream(tmp_.file(name)) << std::string(size_t(done), 'x');
    }
    // The page for the manager, built into the host.
    MDownloadManagerPage* open(MDownloadManager& m) {
        auto page = std::make_shared<MDownloadManagerPage>(&m);
        MDownloadManagerPage* raw = page.get();
        EXPECT_EQ(MLocalPage::show(page, CString(MDownloadManagerPage::kUrl), &host_), 1);
        return raw;
    }
    // The texts of the page's rows and headers, in page order.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        MZVPage* p = host_.pages.back();
        for (int i = 0; i < p->regionCount(); ++i)
            if (auto* c = dynamic_cast<MControl*>(p->regionAt(i)->getResource()))
                out.push_back(CString(c->getValueText()).toUtf8());
        return out;
    }
    // Focuses the row of the task with that file name.
    void focusRow(const std::string& name) {
        MZVPage* p = host_.pages.back();
        for (int i = 0; i < p->regionCount(); ++i)
            if (auto* row = dynamic_cast<MDownloadListItem*>(p->regionAt(i)->getResource());
                row && downloadDisplayName(row->task()->path()).toUtf8() == name)
                p->focusIndex = i;
    }
    int run(MDownloadManagerPage* page, const std::string& script) {
        return page->doAction(CString::fromUtf8("ext:script:" + script), &host_);
    }

    vtest::TempDir tmp_{"vorla-dlpages"};
    std::unique_ptr<MSyncDataStore> store_;
    Host host_;
    int stored_ = 0;
};

std::vector<std::string> labels(std::unique_ptr<MPopupMenu> m) {
    std::vector<std::string> out;
    for (int i = 0; m && i < m->getCount(); ++i) out.push_back(m->getItem(i)->label.toUtf8());
    return out;
}

TEST(DownloadRows, IconClassesSpeedAndDetailSizes) {
    const struct {
        const char16_t* name;
        int icon;
    } icons[] = {{u"a.mp4", 0}, {u"A.MP4", 0}, {u"b.Mp3", 0}, {u"c.3gp", 0}, {u"d.mov", 0},     {u"p.deb", 1},
                 {u"p.IPA", 1}, {u"p.pxl", 1}, {u"s.cab", 4}, {u"noext", 4}, {u"a.mp4.txt", 4}, {u"mp4", 4}};
    for (const auto& c : icons) EXPECT_EQ(downloadIconClass(c.name), c.icon) << CString(c.name).toUtf8();
    EXPECT_EQ(downloadSpeedText(1536), u"1.50K/s");
    EXPECT_EQ(downloadSpeedText(0), u"0.00K/s");
    EXPECT_EQ(downloadSpeedText(102400), u"100.00K/s");
    // Each right-aligned in five characters: "m" above 1 MiB, else "k".
    EXPECT_EQ(downloadDetailSize(2097152), u" 2.00m");
    EXPECT_EQ(downloadDetailSize(2048), u" 2.00k");
    EXPECT_EQ(downloadDetailSize(0), u" 0.00k");
    EXPECT_EQ(downloadDetailSize(1048576), u"1024.00k");
    EXPECT_EQ(downloadDisplayName(CString(u"\\My Documents\\a b.bin")), u"a b.bin");
    EXPECT_EQ(MDownloadListItem::filledWidth(176, 600000, 1000000), 105);
    EXPECT_EQ(MDownloadListItem::filledWidth(176, 600000, -1), 0);  // size not known
    EXPECT_EQ(MDownloadListItem::filledWidth(176, 2000, 1000), 176);
}

TEST_F(DownloadPages, ARowShowsItsStateSizesAndBarAndCutsALongName) {
    const std::string longName = "a-very-long-file-name-of-forty-letters.bin";
    storeTask(longName, 600000, kDownloadPaused);
    storeTask("done.bin", 1000000, kDownloadDone);
    MDownloadManager m(store_.get());
    MDownloadListItem paused(m.taskAt(0), fixedFont(), false), done(m.taskAt(1), fixedFont(), true);
    MDrawer d(RECT{0, 0, 200, 40});
    d.fillRectColor(RECT{0, 0, 200, 40}, 0xFEFFFFFF);
    paused.draw(&d, RECT{0, 0, 200, 34}, false);
    // 200 px: icon and gaps 20, the status column 54 ("999.99K/S" at 6 px),
    // 6 more: 120 px for the name, so 17 letters and "...".
    EXPECT_EQ(paused.shownName(), CString::fromUtf8(longName.substr(0, 17) + "..."));
    EXPECT_LE(20 + fixedFont()->getTextWidth(paused.shownName()).cx, 200 - 4 - 54);
    EXPECT_EQ(paused.statusText(), u"Paused");
    EXPECT_EQ(paused.sizeText(), u"585.9K/976.6K");
    EXPECT_EQ(paused.getValueText(), paused.shownName() + u" Paused 585.9K/976.6K");
    // The bar runs from x 20 to 196: 176 px, 60 % of it (105 px) filled.
    // Its upper half at y 17..23 in the filled and the empty tone.
    EXPECT_EQ(d.getSurface()->pixel(20 + 104, 18) & 0xFFFFFF, 0x8BB3F0u);
    EXPECT_EQ(d.getSurface()->pixel(20 + 106, 18) & 0xFFFFFF, 0xF2F2F2u);
    EXPECT_EQ(d.getSurface()->pixel(195, 18) & 0xFFFFFF, 0xF2F2F2u);
    // Texts are made again only when the state or the width changed.
    const int builds = paused.textBuilds();
    paused.draw(&d, RECT{0, 0, 200, 34}, true);
    EXPECT_EQ(paused.textBuilds(), builds);
    paused.draw(&d, RECT{0, 0, 180, 34}, false);
    EXPECT_EQ(paused.textBuilds(), builds + 1);
    // A finished row: one line, its size in the status column.
    EXPECT_EQ(done.getValueText(), u"done.bin 976.6K");
    EXPECT_LT(done.getPreferredSize().cy, paused.getPreferredSize().cy);
}

// A task stopped by a refused certificate says so on its bar, where the
// sizes would be; another failed task keeps its sizes.
TEST_F(DownloadPages, ARowStoppedByACertificateSaysWhy) {
    storeTask("refused.bin", 0, kDownloadError);
    storeTask("failed.bin", 0, kDownloadError);
    MDownloadManager m(store_.get());
    m.taskAt(0)->onCertificateRefused(u"Certificate refused: expired");
    MDownloadListItem refused(m.taskAt(0), fixedFont(), false), failed(m.taskAt(1), fixedFont(), false);
    MDrawer d(RECT{0, 0, 200, 40});
    refused.draw(&d, RECT{0, 0, 200, 34}, false);
    EXPECT_EQ(refused.statusText(), u"Error");
    EXPECT_EQ(refused.sizeText(), u"Certificate refused: expired");
    failed.draw(&d, RECT{0, 0, 200, 34}, false);
    EXPECT_EQ(failed.sizeText(), u"0B/976.6K");
}

TEST_F(DownloadPages, AnEmptyListOpensClosedAndTheListCommandsChangeNothing) {
    MDownloadManager m(store_.get());
    MDownloadManagerPage* page = open(m);
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeClosed);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Download(0)", "Downloaded(0)"}));
    const int builds = page->buildCount();
    for (const char* s : {"downingtask", "finishtask", "newpage:0", "newpage:1", "start", "deldownex:1"})
        EXPECT_EQ(run(page, s), 1) << s;
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeClosed);
    EXPECT_EQ(page->buildCount(), builds);
    EXPECT_EQ(labels(std::unique_ptr<MPopupMenu>(page->mainMenu())),
              (std::vector<std::string>{"Open", "New Task", "Download Settings", "Exit"}));
    EXPECT_EQ(page->contextMenu(), nullptr);
}

TEST_F(DownloadPages, HeadersSwitchTheListsAndDeletingTheLastUnfinishedTaskClosesIt) {
    storeTask("part.bin", 300000, kDownloadPaused);
    storeTask("one.bin", 1000000, kDownloadDone);
    storeTask("two.bin", 1000000, kDownloadDone);
    MDownloadManager m(store_.get());
    MDownloadManagerPage* page = open(m);
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeDownloading);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Download(1)", "part.bin Paused 293.0K/976.6K", "Downloaded(2)"}));
    focusRow("part.bin");
    EXPECT_EQ(labels(std::unique_ptr<MPopupMenu>(page->contextMenu())),
              (std::vector<std::string>{"Resume", "Delete task", "Search Resources"}));
    EXPECT_EQ(labels(std::unique_ptr<MPopupMenu>(page->mainMenu())),
              (std::vector<std::string>{"Resume", "Delete task", "New Task", "Restart", "Task Detail",
                                        "Download Settings", "Exit"}));
    // Renaming waits until the task is done: the name stays.
    run(page, "rename:new.bin");
    EXPECT_TRUE(std::filesystem::exists(tmp_.file("part.bin")));

    // The second header: finished tasks, newest first; again: both closed.
    run(page, "newpage:1");
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeDownloaded);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Download(1)", "Downloaded(2)", "two.bin 976.6K", "one.bin 976.6K"}));
    focusRow("one.bin");
    EXPECT_EQ(labels(std::unique_ptr<MPopupMenu>(page->contextMenu())),
              (std::vector<std::string>{"Open file", "Open folder", "Rename", "Delete task", "More resources"}));
    run(page, "rename:renamed.bin");
    EXPECT_TRUE(std::filesystem::exists(tmp_.file("renamed.bin")));
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("one.bin")));
    run(page, "newpage:1");
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeClosed);

    // "Delete task and file" (the choice box's second button) on the one
    // unfinished task: its file goes and the list falls back to mode 1.
    run(page, "downingtask");
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeDownloading);
    focusRow("part.bin");
    host_.answer = 1;
    run(page, "deldown");
    EXPECT_EQ(m.count(), 2);
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("part.bin")));
    EXPECT_EQ(page->mode(), MDownloadManagerPage::kModeClosed);
    // "Delete all tasks" keeps the files with the first button.
    host_.answer = 0;
    run(page, "delok");
    EXPECT_EQ(m.count(), 0);
    EXPECT_TRUE(std::filesystem::exists(tmp_.file("two.bin")));
}

TEST_F(DownloadPages, IdsInTheWordsAreLookedUpAndAPausedTaskWithoutItsFileStartsOver) {
    storeTask("gone.bin", 400000, kDownloadPaused);
    storeTask("kept.bin", 400000, kDownloadPaused);
    MDownloadManager m(store_.get());
    MDownloadManagerPage* page = open(m);
    const uint32_t gone = m.taskAt(0)->id(), kept = m.taskAt(1)->id();
    run(page, "deldownex:" + std::to_string(kept + gone + 100));  // no such task
    run(page, "deldownex:-1");
    EXPECT_EQ(m.count(), 2);
    std::filesystem::remove(tmp_.file("gone.bin"));
    EXPECT_TRUE(page->needsRestart(0));
    EXPECT_FALSE(page->needsRestart(1));
    focusRow("gone.bin");
    run(page, "stopall");  // nothing runs yet: a no-op
    focusRow("gone.bin");
    run(page, "start");
    EXPECT_EQ(m.taskAt(0)->downloadedBytes(), 0);  // from byte 0 again
    run(page, "stopall");
    EXPECT_EQ(m.taskAt(1)->downloadedBytes(), 400000);
    // The detail page of a task, and of an id that names none.
    Host detail;
    auto d = std::make_shared<MDownloadDetailPage>(&m);
    ASSERT_EQ(MLocalPage::show(d, CString::formatted(u"ext:down:detail:?hashkey=%u", kept), &detail), 1);
    auto e = std::make_shared<MDownloadDetailPage>(&m);
    ASSERT_EQ(MLocalPage::show(e, CString(u"ext:down:detail:?hashkey=999999"), &detail), 1);
    EXPECT_TRUE(detail.pages[1]->isEmpty());
    EXPECT_FALSE(detail.pages[0]->isEmpty());
    d->doAction(CString(u"ext:script:cancel"), &detail);
    EXPECT_EQ(detail.opened, (std::vector<std::string>{"ext:>>ext:back>>ext:script:reloadlist:return"}));
}

// The list's words for every task and for the focused one: "startall"
// resumes each paused task (one whose file is gone from byte 0), and a
// finished task leaves as it was; "searcherror" looks the file's name up
// on the search page, "openfold" opens the file manager on its folder.
TEST_F(DownloadPages, StartAllSearchErrorAndOpenFolderWords) {
    storeTask("gone.bin", 400000, kDownloadPaused);
    storeTask("kept.bin", 400000, kDownloadPaused);
    storeTask("done.bin", 1000000, kDownloadDone);
    MDownloadManager m(store_.get());
    MDownloadManagerPage* page = open(m);
    std::filesystem::remove(tmp_.file("gone.bin"));
    auto gone = m.taskAt(0), kept = m.taskAt(1), done = m.taskAt(2);
    focusRow("kept.bin");
    run(page, "searcherror");
    ASSERT_FALSE(host_.opened.empty());
    EXPECT_EQ(host_.opened.back(), "ext:page:search:?cdkey=sl_down_search&text=kept.bin&searchtype=searcherror");

    run(page, "startall");
    EXPECT_NE(gone->state(), kDownloadPaused);
    EXPECT_NE(kept->state(), kDownloadPaused);
    EXPECT_EQ(gone->downloadedBytes(), 0);  // from byte 0 again
    EXPECT_EQ(done->state(), kDownloadDone);
    run(page, "stopall");

    run(page, "newpage:1");
    focusRow("done.bin");
    run(page, "openfold");
    // The folder, percent-encoded as a query value (decoded here by hand).
    const std::string prefix = "ext:page:fileman:?path=";
    const std::string opened = host_.opened.back();
    ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    std::string folder;
    for (size_t i = prefix.size(); i < opened.size(); ++i) {
        if (opened[i] == '%' && i + 2 < opened.size()) {
            folder += char(std::stoi(opened.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            folder += opened[i];
        }
    }
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    EXPECT_EQ(folder, tmp_.path()) << opened;
}

// Saving the download settings ("reloadlist:downsetok") brings the running
// tasks to the new limit, treating the list from its end: with three slow
// downloads running, a limit of 1 sends the last two back to Wait and the
// first runs on; a limit of 3 again starts both.
TEST_F(DownloadPages, SavedDownloadSettingsBringTheRunningTasksToTheNewLimit) {
    vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    struct Limit : IDownloadSettingsSource {
        DownloadSettings values;
        DownloadSettings read() override { return values; }
    } limit;
    limit.values.dtc = 3;
    IDownloadSettingsSource::registerSource(&limit);
    {
        MDownloadManager m(store_.get());
        for (int i = 0; i < 3; ++i) {
            DownloadTaskRequest r;
            r.url = CString::fromUtf8(peer.url("/dl?len=3000000&rate=50000&n=" + std::to_string(i)));
            r.path = target("slow" + std::to_string(i) + ".bin");
            ASSERT_TRUE(m.addTask(r));
        }
        auto states = [&] {
            std::string s;
            for (int i = 0; i < m.count(); ++i) s += char('0' + m.taskAt(i)->state());
            return s;
        };
        const std::string running(3, char('0' + kDownloadRun)), wait(1, char('0' + kDownloadWait));
        ASSERT_TRUE(vtest::waitFor([&] { return states() == running; })) << states();
        MDownloadManagerPage* page = open(m);
        limit.values.dtc = 1;
        run(page, "reloadlist:downsetok");
        EXPECT_EQ(states(), running.substr(0, 1) + wait + wait);
        limit.values.dtc = 3;
        run(page, "reloadlist:downsetok");
        EXPECT_EQ(states(), running);
        m.closeDown();
    }
    IDownloadSettingsSource::registerSource(nullptr);
}

}  // namespace
