/*
 * Builds the task detail page and the new download form, and answers the script words of their
 * buttons. The detail page finds its task by the id in the session and writes out its fields; the
 * form reads its two fields back on OK and sends them to the host as a download record. In both,
 * onScript returns 1 for a word it handled and -1 for one it does not know.
 */
#include "pages/downloads/download_task_pages.h"

#include "download/download_manager.h"
#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/download_record.h"
#include "pages/downloads/download_rows.h"
#include "render/button_bar.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/ui_app.h"
#include "support/string_utils.h"

namespace {

// The step back has to come first: reloadlist is no word of these two pages, so it must reach the
// list page beneath.
constexpr const char16_t* kLeave = u"ext:>>ext:back>>ext:script:reloadlist:return";

void line(MTypeSet* ts, const CString& text) {
    ts->appendText(text);
    ts->newLine();
}

}  // namespace

CString downloadDetailSize(int64_t bytes) {
    const double size = double(bytes);
    // Zero and negative counts both show as 0.00k.
    if (size < 0.00001) return CString::formatted(u"%5.2fk", 0.0);
    // Exactly 1048576 bytes still read "1024.00k"; 1572864 read " 1.50m", padded to five places.
    if (size > 1048576) return CString::formatted(u"%5.2fm", size / 1048576);
    return CString::formatted(u"%5.2fk", size / 1024);
}

// ---- the task's detail

void MDownloadDetailPage::buildPage(MTypeSet* ts) {
    ts->setPageTitle(CString(u"Task Detail"));
    static const MBtnItemRecord bar[] = {
        {u"Back", u"ext:script:cancel", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
    const int64_t key = wtoi64(getSession()->getOrEmpty(CString(u"hashkey")).view());
    MDownloadManager& manager = manager_ ? *manager_ : MDownloadManager::instance();
    // The id is parsed in 64 bits and checked before the cast; otherwise 4294967297 would be cut
    // to 1 and show another task.
    auto task = key > 0 && key <= int64_t(UINT32_MAX) ? manager.findTask(uint32_t(key)) : nullptr;
    // The title and button bar are already in place, so a page without a task can still be left.
    if (!task) return;
    const int64_t total = task->totalSize();
    line(ts, CString(u"Task:"));
    line(ts, downloadDisplayName(task->path()));
    line(ts, CString(u"Size:"));
    line(ts, downloadDetailSize(total >= 0 ? total : task->downloadedBytes()));
    line(ts, CString(u"Target Path"));
    line(ts, task->path());
    line(ts, CString(u"Download Address:"));
    line(ts, task->url());
    line(ts, CString(u"Reference:"));
    line(ts, task->referrer());
}

MPopupMenu* MDownloadDetailPage::popupMenu(int id, MBrowserZone*) {
    if (id != cmd::kSoftKeyMenu) return nullptr;
    auto* menu = new MPopupMenu;
    menu->addItem(CString(u"Back"), CString(u"ext:script:cancel"));
    return menu;
}

int MDownloadDetailPage::onScript(const CString& url, MZoneListener* host) {
    if (url == u"ext:script:reloadtoolbar") {
        reload();
        if (host) host->notifyBusy(0, -1, 0);
        return 1;
    }
    if (url == u"ext:script:cancel") {
        if (host) host->openUrl(CString(kLeave));
        return 1;
    }
    return -1;
}

// ---- a new download

void MNewDownloadPage::buildPage(MTypeSet* ts) {
    ts->setPageTitle(CString(u"New Download"));
    line(ts, CString(u"URL:"));
    ts->addTextField(CString(u"url"), CString(), 1, 2048, false, -1);
    ts->newLine();
    line(ts, CString(u"ref"));
    ts->addTextField(CString(u"ref"), CString(), 1, 2048, false, -1);
    ts->newLine();
    static const MBtnItemRecord bar[] = {
        {u"ОК", u"ext:script:ok", -1, -1, 2},
        {u"Cancel", u"ext:script:cancel", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MNewDownloadPage::onScript(const CString& url, MZoneListener* host) {
    if (url == u"ext:script:cancel") {
        if (host) host->openUrl(CString(kLeave));
        return 1;
    }
    if (url != u"ext:script:ok") return -1;
    // With no page both texts stay empty, which ends in the message below.
    MZVPage* page = getPage();
    CString address, referrer;
    if (page) {
        page->getFieldValue(CString(u"url"), address);
        page->getFieldValue(CString(u"ref"), referrer);
    }
    // Trimming comes before the test, so an address of nothing but spaces counts as empty.
    address.TrimRight();
    address.TrimLeft();
    if (address.IsEmpty()) {
        AppMessageBox(CString(u"Please enter the download path!"), CString(u"Tips"), BoxKind::kOk);
        return 1;
    }
    referrer.TrimRight();
    referrer.TrimLeft();
    // The fields are copied into this local record before the page is left. The command gets the
    // record's address, which holds only until this method returns, so the command must not be
    // posted for later.
    DownloadRecord record;
    record.url = address;
    record.referer = referrer;
    if (host) {
        host->sendCommand(cmd::kBack, 0);
        host->sendCommand(cmd::kStartDownload, commandArgument<cmd::kStartDownload>(&record));
    }
    return 1;
}
