// The commands MMainHandler answers: skins, the engine's start and end,
// the update check, saving a picture, clearing the records, the page
// commands (refresh, timed refresh, search, add bookmark, page information).
#include "shell/main_handler.h"

#include "shell/answered_url.h"

#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "profile/favorite_store.h"
#include "profile/user_lists.h"
#include "shell/app_context.h"
#include "shell/settings_sources.h"
#include "profile/user_settings.h"
#include "support/dictionary.h"
#include "support/sync_data_store.h"
#include "shell/update_check.h"

#include "profile/saved_logins.h"
#include "document/server_page_loader.h"
#include "shell/page_services.h"

#include "document/wap_session.h"
#include "document/wml_deck.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "net/cookies.h"
#include "net/load_bean.h"
#include "net/page_request.h"
#include "platform/clock.h"
#include "shell/browser_window.h"
#include "render/image.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_requests.h"
#include "shell/tool_handler.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "shell/skins.h"
#include "shell/window_list.h"
#include "document/loader_factory.h"
#include "shell/ui_app.h"
#include "support/file_request.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

bool startsWith(const CString& s, std::u16string_view prefix) { return CString_startsWith(s, prefix); }

// Clear saved passwords (a menu command).
// Save image: asks where with the path question, then writes the bytes.

int saveImage(intptr_t argument, MZoneListener* host) {
    auto* ph = dynamic_cast<MPageHost*>(host);
    MZVPage* page = ph ? ph->currentPage() : nullptr;
    auto* region = page ? dynamic_cast<MImageRegion*>(page->getFocusedImageRegion()) : nullptr;
    if (!region) return 1;
    if (!argument) {
        MFileRequest request;
        request.mode = MFileRequest::kSave;
        request.commandId = cmd::kSaveImage;
        // The last part of the picture's address, without its query.
        const CString address = UrlPieces::withoutQuery(CString(region->address()));
        request.name = sanitizeLeafName(address.Mid(address.ReverseFind(u'/') + 1), CString(u"image"));
        host->sendCommand(cmd::kFileRequest, commandArgument<cmd::kFileRequest>(&request));
        return 1;
    }
    // The path the file manager chose: a device path inside root/.
    const CString& path = *commandObject<cmd::kSaveImage>(argument);
    const std::shared_ptr<MImage>& image = region->image();
    if (path.IsEmpty() || !MLocalPageHandler::pathInsideRoot(path) || !image || image->data().empty() ||
        !fileWrite(path, image->data().data(), int64_t(image->data().size())))
        AppMessageBox(CString(u"Save image failure"), CString(u"Tips"), BoxKind::kOk);
    return 1;
}

// Timed refresh of a page fetched directly: the interval the user picks.
bool askRefreshInterval(MZVPage* page) {
    if (startsWith(page->request().url, u"ext:")) return false;
    // Odd modes came through the service; every other page was fetched
    // directly (without a service every page is, whatever its mode).
    if (fetch_mode::isProxied(page->request().fetchMode)) {
        AppMessageBox(CString(u"Auto-Refresh only supported at WAP pages!"), CString(u"Tips"), BoxKind::kOk);
        return false;
    }
    if (MWindowList::instance().otherRefreshingCount(page) >= 3) {
        AppMessageBox(CString(u"Auto-Refresh allows three windows at most at the same time!"), CString(u"Tips"),
                      BoxKind::kOk);
        return false;
    }
    static const MChoiceButton kRows[] = {
        {u"30 s", 30}, {u"60 s", 60}, {u"120 s", 120}, {u"300 s", 300}, {u"Cancel", -1}};
    MChoiceBox box{CString(u"The refresh interval"), CString(), kRows, 5};
    const intptr_t reply =
        MUIApp::instance().sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box), nullptr);
    // Closing the box is Cancel too; a negative interval refreshes never.
    const int seconds = reply >= 0 && reply < box.count ? kRows[reply].value : -1;
    if (seconds < 0) return false;
    page->refreshInterval = seconds * 1000;
    page->refreshElapsed = 0;
    return true;
}

}  // namespace

intptr_t MMainHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    // Every command this handler answers, by its id or range of ids. Of the
    // page commands refresh, add bookmark and page information are built;
    // the others (and the start-up pair, which later handlers see too)
    // answer -1.
    struct Command {
        int first, last;
        intptr_t (MMainHandler::*run)(int id, intptr_t argument, MZoneListener* host);
    };
    static constexpr Command kCommands[] = {
        {cmd::kSkinFirst, cmd::kSkinLast, &MMainHandler::onSkin},
        {cmd::kCreateContext, cmd::kCreateContext, &MMainHandler::onCreateContext},
        {cmd::kDestroyContext, cmd::kDestroyContext, &MMainHandler::onDestroyContext},
        {cmd::kCheckUpdate, cmd::kCheckUpdate, &MMainHandler::onCheckUpdate},
        {cmd::kSaveImage, cmd::kSaveImage, &MMainHandler::onSaveImage},
        {cmd::kClearHistory, cmd::kClearHistory, &MMainHandler::onClearHistory},
        {cmd::kClearAllRecords, cmd::kClearAllRecords, &MMainHandler::onClearAllRecords},
        {cmd::kClearSearchHistory, cmd::kClearSearchHistory, &MMainHandler::onClearSearchHistory},
        {cmd::kClearSavedLogins, cmd::kClearSavedLogins, &MMainHandler::onClearSavedLogins},
        {cmd::kLoaderSwitch, cmd::kLoaderSwitch, &MMainHandler::onLoaderSwitch},
        {cmd::kAutoRefresh, cmd::kAutoRefresh, &MMainHandler::onAutoRefresh},
        {cmd::kToggleTimedRefresh, cmd::kToggleTimedRefresh, &MMainHandler::onStopTimedRefresh},
        {cmd::kSearch, cmd::kSearch, &MMainHandler::onSearchWords},
        {cmd::kAddBookmark, cmd::kAddBookmark, &MMainHandler::onAddBookmark},
        {cmd::kPageInfo, cmd::kPageInfo, &MMainHandler::onPageInfo},
        {cmd::kRefresh, cmd::kRefresh, &MMainHandler::onRefresh},
    };
    for (const Command& c : kCommands)
        if (id >= c.first && id <= c.last) return (this->*c.run)(id, argument, host);
    return -1;
}

namespace {

// The page the host's window shows, or null.
MZVPage* currentPageOf(MZoneListener* host) {
    auto* pages = dynamic_cast<MPageHost*>(host);
    return pages ? pages->currentPage() : nullptr;
}

}  // namespace

intptr_t MMainHandler::onSkin(int id, intptr_t, MZoneListener*) {
    // The skin menu: a number past the built-in skins means skin 0.
    ISkinSetting::instance().setSkinIndex(selectSkin(id - cmd::kSkinFirst));
    return 1;
}

intptr_t MMainHandler::onCreateContext(int, intptr_t, MZoneListener*) {
    createContext();
    return -1;
}

intptr_t MMainHandler::onDestroyContext(int, intptr_t, MZoneListener*) {
    MAppContext::instance().shutdown();
    MRequestParams::joinDeviceThread();
    return -1;
}

intptr_t MMainHandler::onCheckUpdate(int, intptr_t, MZoneListener*) {
    // The service's update server is the one that knows of a newer
    // version: without its address there is nobody to ask.
    CString updateServer;
    if (IDataStore* db = IDataStore::global()) db->getString(MUpdateChecker::kUrlRecord, updateServer);
    if (updateServer.IsEmpty()) {
        env_->tell(CString(u"This needs the ZizidaVera service, which is not set up"));
        return 1;
    }
    MUpdateChecker* checker = MUpdateChecker::create(MUpdateChecker::kBrowser, 0);
    const int started = checker->start();
    checker->release();
    return started ? 1 : -1;
}

intptr_t MMainHandler::onSaveImage(int, intptr_t argument, MZoneListener* host) {
    return host ? saveImage(argument, host) : -1;
}

intptr_t MMainHandler::onClearHistory(int, intptr_t argument, MZoneListener*) {
    // With an argument (clear all records) it does not ask.
    if (!argument && AppMessageBox(CString(u"Clear history?"), CString(u"Tips"), BoxKind::kOkCancel) != BoxAnswer::kOk)
        return 1;
    if (MHistoryList* history = IAppContext::instance().history()) history->clear();
    return 1;
}

intptr_t MMainHandler::onClearAllRecords(int, intptr_t, MZoneListener* host) {
    if (AppMessageBox(CString(u"Clear all records?"), CString(u"Tips"), BoxKind::kOkCancel) != BoxAnswer::kOk) return 1;
    if (host) host->openUrl(CString(u"ext:sercmd:delck:notip"));
    // Asked once above: each part is cleared without asking again.
    for (int part : {cmd::kClearHistory, int(cmd::kClearSearchHistory), cmd::kClearSavedLogins}) {
        if (host)
            host->sendCommand(part, 1);
        else
            handleCommand(part, 1, nullptr);
    }
    return 1;
}

intptr_t MMainHandler::onClearSearchHistory(int, intptr_t argument, MZoneListener*) {
    // A null argument asks first; the search page rebuilds itself.
    if (argument == 0 && !env_->confirm(CString(u"Clear search history?"))) return 1;
    MUserLists::clearSearchWords();
    return 1;
}

intptr_t MMainHandler::onClearSavedLogins(int, intptr_t argument, MZoneListener*) {
    // With an argument (clear all records) it does not ask.
    if (!argument &&
        AppMessageBox(CString(u"Clear saved passwords?"), CString(u"Tips"), BoxKind::kOkCancel) != BoxAnswer::kOk)
        return 1;
    MSavedLogins::instance().clearAll();
    return 1;
}

intptr_t MMainHandler::onLoaderSwitch(int, intptr_t, MZoneListener*) {
    MPageLoaderFactory::setErrorPageSwitch(!MPageLoaderFactory::errorPageSwitch());
    return 1;
}

intptr_t MMainHandler::onAutoRefresh(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    // The box runs the event loop: the page is held until it answers.
    page->addRef();
    askRefreshInterval(page);
    page->release();
    return 1;
}

intptr_t MMainHandler::onStopTimedRefresh(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    // Only the refresh stops: the page's loaders stay as they are.
    page->refreshInterval = 0;
    page->refreshElapsed = 0;
    return 1;
}

intptr_t MMainHandler::onSearchWords(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    // The selected words, else the words of what has the focus.
    CString words;
    if (!page->extractText(words, page_text::kSelection) || words.IsEmpty())
        page->extractText(words, page_text::kFocusedElement);
    words.Trim();
    CString url(u"ext:page:search:");
    UrlPieces::appendParam(url, CString(u"text"), words, true);
    host->openUrl(url);
    return 1;
}

intptr_t MMainHandler::onAddBookmark(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    if (startsWith(page->request().url, u"ext:")) return 1;
    // The bookmark edit page, filled from the page.
    MFavEditRequest request;
    request.kind = MFavEditRequest::kNewBookmark;
    request.name = page->title;
    request.url = answeredUrl(page->request());
    request.direct = page->request().fetchMode == fetch_mode::kDirect ? 1 : 0;
    host->sendCommand(cmd::kEditBookmark, commandArgument<cmd::kEditBookmark>(&request));
    return 1;
}

intptr_t MMainHandler::onPageInfo(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    if (startsWith(page->request().url, u"ext:")) return 1;
    // The page's address, the focused link's and the focused image's.
    MPageInfoRecord info;
    page->getText(info.pageUrl, page_text::kPageAddress);
    page->getText(info.linkUrl, page_text::kFocusedLink);
    page->getText(info.imageUrl, page_text::kFocusedImage);
    host->sendCommand(cmd::kPageInfoDialog, commandArgument<cmd::kPageInfoDialog>(&info));
    return 1;
}

intptr_t MMainHandler::onRefresh(int, intptr_t, MZoneListener* host) {
    MZVPage* page = currentPageOf(host);
    if (!page) return -1;
    if (!page->refreshTarget.IsEmpty()) {
        // The page named that address: the user's Refresh does not lend it
        // the user's standing.
        host->openPageUrl(page->refreshTarget);
        return 1;
    }
    MPageRequest req = page->request();
    if (req.url.IsEmpty() || startsWith(req.url, u"ext:")) return 1;
    // The same address again, with what it posted, fetched anew.
    page->tagText = CString(u"rt") + CString::fromUtf8(std::to_string(platform::tickCount()));
    req.noCacheMark = page->tagText;
    host->loadRequest(&req);
    return 1;
}
