#include "shell/local_page.h"

#include <atomic>
#include <string>

#include "document/error_page_loader.h"
#include "layout/type_set.h"
#include "platform/files.h"
#include "shell/command_ids.h"
#include "shell/page_host.h"
#include "shell/clipboard_page.h"
#include "shell/down_plugin_page.h"
#include "shell/edit_box_handler.h"
#include "shell/edit_page.h"
#include "shell/fav_edit_page.h"
#include "shell/fav_page.h"
#include "shell/file_manager_page.h"
#include "shell/help_page.h"
#include "shell/history_page.h"
#include "shell/img_view_page.h"
#include "shell/init_page.h"
#include "shell/page_info_page.h"
#include "shell/rename_page.h"
#include "shell/search_page.h"
#include "shell/settings_page.h"
#include "shell/shortkey_page.h"
#include "shell/sysinfo_page.h"
#include "shell/ui_app.h"
#include "shell/start_page.h"
#include "shell/test_page.h"
#include "shell/url_input_page.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"

namespace {

std::atomic<bool> g_testPage{false};

template <class Page>
std::shared_ptr<MLocalPage> make(const CString&) {
    return std::make_shared<Page>();
}

template <class Page>
std::shared_ptr<MLocalPage> makeWithRest(const CString& rest) {
    return std::make_shared<Page>(rest);
}

bool startsWith(const CString& text, const char16_t* prefix) {
    return text.view().substr(0, std::u16string_view(prefix).size()) == prefix;
}

// The field after the `n`th ':' up to the next one, and everything after
// that ':' in `rest` (empty when there is none).
CString colonField(const CString& url, int n, CString* rest) {
    int start = 0;
    for (int i = 0; i < n; ++i) {
        int c = url.Find(u':', start);
        if (c < 0) return rest ? (void)(*rest = CString()), CString() : CString();
        start = c + 1;
    }
    int end = url.Find(u':', start);
    if (rest) *rest = end < 0 ? CString() : url.Mid(end + 1);
    return end < 0 ? url.Mid(start) : url.Mid(start, end - start);
}

}  // namespace

// ---- the page base

MZVPage* MLocalPage::createPage(std::shared_ptr<MLocalPage> self, const CString& url) {
    if (!self) return nullptr;
    MPageSession* session = self->getSession();
    session->sessionName = url;
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(url, base, pairs, fragment);
    for (int i = 0; i < pairs.count() && i < MLocalPageHandler::kMaxQueryPairs; ++i)
        session->set(urlDecode(pairs.nameAt(i).view()), urlDecode(pairs.valueAt(i).view()));
    MZVPage* page = newLoaderPage();
    page->request().url = url;
    MLocalPage* raw = self.get();
    raw->setPage(page);
    page->setScriptAction(std::move(self));
    raw->onCreate();
    raw->typeset();
    return page;
}

int MLocalPage::show(std::shared_ptr<MLocalPage> self, const CString& url, MZoneListener* host) {
    if (!self || !host) return -1;
    MZVPage* page = createPage(std::move(self), url);
    if (!page) return -1;
    // Like any navigation, the page ends a load still under way: its page
    // would otherwise come in over this one.
    if (auto* pages = dynamic_cast<MPageHost*>(host)) pages->stopLoading();
    host->pageReady(page, 0);
    host->notifyBusy(0, -1, 0);
    return 1;
}

void MLocalPage::typeset() {
    MZVPage* page = getPage();
    onBuild();
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        buildPage(ts.get());
        ts->finishPage();
    }
    page->layoutHeight(true);
    ++builds_;
    onBuilt();
}

void MLocalPage::reload() {
    MZVPage* page = getPage();
    if (!page) return;
    page->clear();
    releaseChildren();
    typeset();
}

// ---- the handler

void MLocalPageHandler::enableTestPage(bool on) { g_testPage = on; }

std::shared_ptr<MLocalPage> MLocalPageHandler::makePage(const CString& name, const CString& rest) {
    // In the factory's order; a null maker: that page is not in this
    // program yet, so the address goes on to the next handler.
    using Maker = std::shared_ptr<MLocalPage> (*)(const CString& rest);
    static const struct {
        const char16_t* name;
        Maker make;
    } table[] = {
        {u"homepage", &make<MHomePage>},
        {u"favman", &make<MFavManPage>},
        {u"fav2", &make<MFavManPage>},
        {u"renamepage", &make<MRenamePage>},
        {u"properpage", &make<MProperPage>},
        {u"httperror", &make<MErrorPage>},
        {u"sysset", &make<MSysSetPage>},
        {u"shortkeyset", &make<MShortKeySetPage>},
        {u"search", &make<MSearchPage>},
        {u"help", &make<MHelpPage>},
        {u"sysinfo", &make<MSysInfoPage>},
        {u"errormsg", &make<MErrorPage>},
        {u"imgview", &make<MImgViewPage>},
        {u"init", &make<MInitPage>},
        {u"startuppage", &makeWithRest<MStartupPage>},
        {u"downplugin", &make<MDownPluginPage>},
        {u"fileman", &make<MFileManPage>},
        {u"historyman", &make<MHistoryManPage>},
        {u"urlinput", &make<MUrlInputPage>},
        {u"clinet", nullptr},
        {u"editbox", nullptr},
    };
    for (const auto& row : table)
        if (name == row.name) return row.make ? row.make(rest) : nullptr;
    if (g_testPage && name == MTestPage::kName) return std::make_shared<MTestPage>(rest);
    return nullptr;
}

int MLocalPageHandler::openPage(const CString& url, MZoneListener* host) {
    if (url.GetLength() > kMaxAddress) {
        MLog::instance()->printf(u"[local page] address of %d characters refused\n", url.GetLength());
        return -1;
    }
    CString rest;
    CString name = colonField(UrlPieces::withoutQuery(url), 2, &rest);
    if (name.IsEmpty() || !host) return -1;
    std::shared_ptr<MLocalPage> object = makePage(name, rest);
    if (!object) return -1;
    // A stored bookmark page of the service, when there is one, stands in.
    if (name == u"favman" && IUIApp::instance().sendUserMessage(CString(u"ext:lp:lp_favor"), nullptr) != -1) return -1;
    // A start-page block may show its own help instead.
    if (name == u"help")
        if (auto* pages = dynamic_cast<MPageHost*>(host); pages && pages->window() &&
            IUIApp::instance().sendUserMessage(CString(u"ext:lp:help"), pages->window()) != -1)
            return -1;
    return MLocalPage::show(std::move(object), url, host);
}

bool MLocalPageHandler::pathInsideRoot(const CString& path) {
    if (path.IsEmpty() || path.Find(u'\0') >= 0) return false;
    const std::string native = platform::nativePath(path);
    if (native.empty()) return false;
    std::string root = platform::profileFolder();
    if (!root.empty() && root.back() != '/') root += '/';
    root += "root/";
    return native.compare(0, root.size(), root) == 0 && native.size() > root.size();
}

int MLocalPageHandler::openFile(const CString& url, MZoneListener* host) {
    CString path;
    colonField(url, 2, &path);
    if (path.IsEmpty() || url.GetLength() > kMaxAddress || !host) return -1;
    if (!pathInsideRoot(path)) {
        MLog::instance()->printf(u"[local page] file path refused\n");
        return -1;
    }
    CString ext;
    pathExtension(ext, path);
    CString lower = ext;
    lower.MakeLower();
    if (lower == u"bmp" || lower == u"gif" || lower == u"png" || lower == u"jpg")
        return openPage(CString(u"ext:page:imgview:?path=") + urlEncode(path.view()), host);
    if (ext == u"zvd" || ext == u"zvdata") {
        host->openUrl(CString(u"file://") + path);
        return 1;
    }
    return -1;
}

int MLocalPageHandler::handleUrl(const CString& url, MZoneListener* host) {
    if (g_testPage && startsWith(url, u"ext:testserver:")) return openTestServerPage(url.Mid(15), host);
    if (startsWith(url, u"ext:page:")) return openPage(url, host);
    if (startsWith(url, u"ext:file:")) return openFile(url, host);
    return -1;
}

CString MLocalPageHandler::bookmarkManagerUrl(MZoneListener* host) {
    CString url(u"ext:page:fav2:");
    auto* pages = dynamic_cast<MPageHost*>(host);
    MZVPage* page = pages ? pages->currentPage() : nullptr;
    if (!page || startsWith(page->request().url, u"ext:")) return url;
    UrlPieces::addParam(url, CString(u"url"), page->request().url);
    UrlPieces::addParam(url, CString(u"title"), page->title);
    if (page->request().fetchMode == 2) UrlPieces::addParam(url, CString(u"wap"), CString(u"y"));
    return url;
}

intptr_t MLocalPageHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    if (id == cmd::kBookmarks && host) {
        host->openUrl(bookmarkManagerUrl(host));
        return 1;
    }
    if (id == FavPageAction::kEditBookmark) {
        const auto* request = reinterpret_cast<const MFavEditRequest*>(argument);
        if (!request) return -1;
        auto page = std::make_shared<MFavEditPage>();
        page->setFields(*request);
        MLocalPage::show(std::move(page), CString(), host);
        return 1;
    }
    if (id == kCommandFileRequest) {
        if (!argument || !host) return -1;
        MLocalPage::show(std::make_shared<MFileManPage>(*reinterpret_cast<const MFileRequest*>(argument)), CString(), host);
        return 1;
    }
    if (id == edit_cmd::kClipboardPage && host)
        return MLocalPage::show(
            std::make_shared<MClipboardPage>(reinterpret_cast<const MEditSelectionRecord*>(argument)), CString(), host);
    if (id == edit_cmd::kFullScreenEdit && host && argument)
        return MLocalPage::show(std::make_shared<MEditPage>(*reinterpret_cast<const MEditRequest*>(argument)),
                                CString(), host);
    return -1;
}
