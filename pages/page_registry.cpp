/*
 * Binds the browser's own pages to the shell. One registration call, at the end, fills tables in
 * MLocalPageHandler: a maker per page name, the script words each page answers to, and handlers
 * for commands that open a page from a record. Control later comes back through those makers and
 * handlers, which build the page object and, for commands, pass it to MLocalPage::show. The same
 * call installs the program-page test used by UrlAccess and a single long-lived services object,
 * through which the shell reaches static functions of the pages without including their headers.
 */
#include "pages/page_registry.h"

#include <memory>

#include "platform/command_payloads.h"
#include "shell/browser_zone.h"
#include "pages/clipboard_page.h"
#include "pages/down_plugin_page.h"
#include "pages/downloads/download_handler.h"
#include "pages/downloads/download_manager_page.h"
#include "pages/downloads/download_task_pages.h"
#include "shell/edit_box_handler.h"
#include "pages/edit_page.h"
#include "pages/fav_edit_page.h"
#include "pages/fav_page.h"
#include "pages/file_manager_page.h"
#include "pages/help_page.h"
#include "pages/history_page.h"
#include "pages/img_view_page.h"
#include "pages/init_page.h"
#include "layout/zv_page.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "pages/page_info_page.h"
#include "shell/page_services.h"
#include "pages/rename_page.h"
#include "pages/search_page.h"
#include "pages/settings_page.h"
#include "pages/shortkey_page.h"
#include "pages/start_page.h"
#include "pages/sysinfo_page.h"
#include "pages/test_page.h"
#include "shell/ui_app.h"
#include "pages/url_input_page.h"
#include "support/file_request.h"
#include "support/string_tokenizer.h"
#include "shell/url_access.h"

namespace {

// For pages whose construction needs neither the rest of the address nor the host. Being a
// template, it gives each page class its own plain function, whose address can go into the table.
template <class Page>
std::shared_ptr<MLocalPage> make(const CString&, MZoneListener*) {
    return std::make_shared<Page>();
}

// As make, but the rest of the address goes to the constructor, so Page needs one that takes a
// CString.
template <class Page>
std::shared_ptr<MLocalPage> makeWithRest(const CString& rest, MZoneListener*) {
    return std::make_shared<Page>(rest);
}

// Any answer but -1 to the message counts as taken care of, and then no page is made. The name
// "fav2" is registered with the plain maker, so it reaches MFavManPage without this question.
std::shared_ptr<MLocalPage> makeFavMan(const CString&, MZoneListener*) {
    // A stored bookmark page of the service, when there is one, stands in.
    if (IUIApp::instance().sendUserMessage(CString(u"ext:lp:lp_favor"), nullptr) != -1) return nullptr;
    return std::make_shared<MFavManPage>();
}

// The question is asked only when the host is an MPageHost with a window, because the message
// needs that window as its target. With any other host, or none, the built-in help page is made at
// once.
std::shared_ptr<MLocalPage> makeHelp(const CString&, MZoneListener* host) {
    // A start-page block may show its own help instead.
    if (auto* pages = dynamic_cast<MPageHost*>(host);
        pages && pages->window() && IUIApp::instance().sendUserMessage(CString(u"ext:lp:help"), pages->window()) != -1)
        return nullptr;
    return std::make_shared<MHelpPage>();
}

std::shared_ptr<MLocalPage> makeUrlInput(const CString&, MZoneListener* host) {
    // The entry starts with the address of the page shown; the browser's
    // own pages (the shipped start page's file among them) have none worth
    // editing.
    auto* pages = dynamic_cast<MPageHost*>(host);
    // A null host, or one that is not an MPageHost, gives a null page here and so an empty entry.
    MZVPage* page = pages ? pages->currentPage() : nullptr;
    if (!page || page->request().url.StartsWith(u"ext:") || page->request().url == MStartPageTags::startPageAddress())
        return std::make_shared<MUrlInputPage>();
    return std::make_shared<MUrlInputPage>(page->request().url);
}

intptr_t openFavEdit(int, intptr_t argument, MZoneListener* host) {
    const auto* request = commandObject<cmd::kEditBookmark>(argument);
    if (!request) return -1;
    // The fields go in before show, since the pointer is moved into that call and is empty
    // afterwards.
    auto page = std::make_shared<MFavEditPage>();
    page->setFields(*request);
    MLocalPage::show(std::move(page), CString(), host);
    return 1;
}

// Both the request record and a host are required; the page is constructed from the record itself,
// not from a pointer to it.
intptr_t openFileChooser(int, intptr_t argument, MZoneListener* host) {
    if (!argument || !host) return -1;
    MLocalPage::show(std::make_shared<MFileManPage>(*commandObject<cmd::kFileRequest>(argument)), CString(), host);
    return 1;
}

// Only the host is required. The record is handed on as a pointer, so an argument of 0 is not
// turned away here, unlike in the file chooser and the full-screen editor. The result is whatever
// show returns.
intptr_t openClipboard(int, intptr_t argument, MZoneListener* host) {
    if (!host) return -1;
    return MLocalPage::show(std::make_shared<MClipboardPage>(commandObject<cmd::kClipboardPage>(argument)), CString(),
                            host);
}

intptr_t openFullScreenEdit(int, intptr_t argument, MZoneListener* host) {
    if (!host || !argument) return -1;
    return MLocalPage::show(std::make_shared<MEditPage>(*commandObject<cmd::kFullScreenEdit>(argument)), CString(),
                            host);
}

// A thin adapter: its methods forward to static functions of the pages or compose an error page's
// address. The download handler is its only state.
class MPageServices : public IPageServices {
public:
    MCommandHandler* downloadPageHandler() override { return &downloads_; }
    CString startPageAddress() override { return MStartPageTags::startPageAddress(); }
    void installStartPageTags() override { MStartPageTags::install(); }
    CString initFileAddress() override { return MInitPage::initFileAddress(); }
    bool firstRunCheck() override { return MInitPage::firstRunCheck(); }
    // Ends the work that pages may have left running: the dispatch test of the system information
    // page and the plugin downloads.
    void stopPageWork() override {
        MSysInfoPage::stopDispatchTest();
        MDownPluginPage::stopAll();
    }
    // Composes an address that MErrorPage shows as "name: value" lines in the order the pairs are
    // added, so the reason stands above the address. The shown address is cut to its first 200
    // characters: one of 500 loses its last 300.
    CString refusalPage(const CString& url) override {
        CString page(u"ext:page:errormsg:");
        UrlPieces::addParam(page, CString(u"Refused"), UrlAccess::refusalText(url));
        UrlPieces::addParam(page, CString(u"Address"), UrlAccess::shownAddress(url).Left(200));
        return page;
    }
    CString missingPage(const CString& url) override {
        CString page(u"ext:page:errormsg:");
        UrlPieces::addParam(page, CString(u"Not available"), CString(u"this browser has no such page"));
        UrlPieces::addParam(page, CString(u"Address"), url.Left(200));
        return page;
    }

private:
    // Handed out by address, so it has to live as long as the shell may use that pointer; the
    // static services object that holds it sees to that.
    MDownloadPageHandler downloads_;
};

// The start page and check page files the program ships are its own: by
// the address that was asked for, never by one the answer named (a
// redirect's, or the one a service answer reports for its page).
bool isProgramPage(const MZVPage& page) {
    const MPageRequest& request = page.request();
    const CString url = request.urlWithoutFragment();
    // An answer that reports another address ends the test at once, even if the address asked for
    // is a program page. An empty finalUrl means nothing else was reported, and the test goes on.
    if (!request.finalUrl.IsEmpty() && request.finalUrl != url) return false;
    const std::string start = MStartPageTags::startPageFile();
    if (!start.empty() && url == CString::fromUtf8("file://" + start)) return true;
    CString init = MInitPage::initFileAddress();
    // 13 is the length of "ext:go:local:", so "ext:go:local:X" is compared as "X", the form in
    // which a request would carry it.
    if (init.StartsWith(u"ext:go:local:")) init = init.Mid(13);
    return !init.IsEmpty() && url == init;
}

}  // namespace

void registerInternalPages() {
    // From here on UrlAccess asks isProgramPage which pages are the program's own.
    UrlAccess::setProgramPageTest(&isProgramPage);
    // The factory's order.
    MLocalPageHandler::registerPage(CString(u"homepage"), &make<MHomePage>);
    MLocalPageHandler::registerPage(CString(u"favman"), &makeFavMan, false, MFavManPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"fav2"), &make<MFavManPage>, false, MFavManPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"renamepage"), &make<MRenamePage>, false, MRenamePage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"properpage"), &make<MProperPage>, false, MProperPage::scriptWords());
    // MErrorPage serves two names, this one and "errormsg" below; the addresses made by
    // refusalPage and missingPage use the latter.
    MLocalPageHandler::registerPage(CString(u"httperror"), &make<MErrorPage>);
    MLocalPageHandler::registerPage(CString(u"sysset"), &make<MSysSetPage>, false, MSysSetPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"shortkeyset"), &make<MShortKeySetPage>, false,
                                    MShortKeySetPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"search"), &make<MSearchPage>, false, MSearchPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"help"), &makeHelp);
    MLocalPageHandler::registerPage(CString(u"sysinfo"), &make<MSysInfoPage>, false, MSysInfoPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"errormsg"), &make<MErrorPage>);
    MLocalPageHandler::registerPage(CString(u"imgview"), &make<MImgViewPage>);
    MLocalPageHandler::registerPage(CString(u"init"), &make<MInitPage>, false, MInitPage::scriptWords());
    // This page takes the rest of its address in the constructor, hence the other maker.
    MLocalPageHandler::registerPage(CString(u"startuppage"), &makeWithRest<MStartupPage>, false,
                                    MStartupPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"downplugin"), &make<MDownPluginPage>, false,
                                    MDownPluginPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"fileman"), &make<MFileManPage>, false, MFileManPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"historyman"), &make<MHistoryManPage>, false,
                                    MHistoryManPage::scriptWords());
    MLocalPageHandler::registerPage(CString(u"urlinput"), &makeUrlInput, false, MUrlInputPage::scriptWords());
    MLocalPageHandler::registerPage(CString(MTestPage::kName), &makeWithRest<MTestPage>, true,
                                    MTestPage::scriptWords());
    MLocalPageHandler::setTestServerOpener(&openTestServerPage);

    // The pages shown otherwise than by their names.
    MLocalPageHandler::registerScriptPage(CString(u"downman"), MDownloadManagerPage::scriptWords(), CString(),
                                          cmd::kOpenDownloadList);
    // Here the page is named by an address, while the entries before and after it leave the
    // address empty and give a command instead.
    MLocalPageHandler::registerScriptPage(CString(u"newdown"), MNewDownloadPage::scriptWords(),
                                          CString(u"ext:down:newdown"));
    MLocalPageHandler::registerScriptPage(CString(u"clipboard"), MClipboardPage::scriptWords(), CString(),
                                          cmd::kClipboardPage);

    // These handlers open pages that need a record, which arrives as the command's argument and
    // could not be put into an "ext:page:" address.
    MLocalPageHandler::registerCommand(FavPageAction::kEditBookmark, &openFavEdit);
    MLocalPageHandler::registerCommand(cmd::kFileRequest, &openFileChooser);
    MLocalPageHandler::registerCommand(cmd::kClipboardPage, &openClipboard);
    MLocalPageHandler::registerCommand(cmd::kFullScreenEdit, &openFullScreenEdit);

    // Static because install receives only a pointer: the object must outlive this function. It is
    // constructed once, and a repeated call would install the same object again.
    static MPageServices services;
    IPageServices::install(&services);
}
