/*
 * Shows a page whose text reports its own state, and opens pre-stored server pages by key. Scripts
 * and commands change counters held in the page object, then call reload(), and buildPage prints
 * them again; a request answered with -1 changes nothing and triggers no rebuild.
 * openTestServerPage is separate: it fills a loader page through a client action and hands it to
 * the host.
 */
#include "pages/test_page.h"

#include "document/client_action.h"
#include "document/error_page_loader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "shell/browser_window.h"
#include "shell/page_host.h"

int MTestPage::onScript(const CString& url, MZoneListener* host) {
    if (url == u"ext:script:count") {
        ++scripts_;
    } else if (url == u"ext:script:stack") {
        auto* pages = dynamic_cast<MPageHost*>(host);
        // The depth can only be read when the host is a page host inside a browser window;
        // otherwise stack_ keeps its last value, initially -1.
        auto* window = pages ? dynamic_cast<MBrowserWindow*>(pages->window()) : nullptr;
        if (!window) return -1;
        stack_ = window->stack().count();
    } else {
        return -1;
    }
    reload();
    return 1;
}

int MTestPage::onCommand(int id, intptr_t argument, MBrowserZone* window) {
    (void)window;
    if (id != kCommand) return -1;
    commands_ += argument;
    reload();
    return 1;
}

void MTestPage::buildPage(MTypeSet* ts) {
    const MPageSession* session = const_cast<MTestPage*>(this)->getSession();
    const CString& title = session->getOrEmpty(CString(u"title"));
    ts->setPageTitle(title.IsEmpty() ? CString(u"Test page") : title);
    ts->appendText(CString(u"Test page ") + text_);
    ts->newLine();
    ts->appendText(CString(u"Title ") + title);
    ts->newLine();
    ts->appendText(CString(u"Query ") + session->getOrEmpty(CString(u"q")));
    ts->newLine();
    ts->appendText(CString::formatted(u"Built %d created %d", buildCount() + 1, creates_));
    ts->newLine();
    ts->appendText(CString::formatted(u"Scripts %d commands %d stack %d", scripts_, int(commands_), stack_));
    ts->newLine();
    ts->addLink(CString(u"Count"), CString(u"ext:script:count"), -1);
}

int openTestServerPage(const CString& key, MZoneListener* host) {
    if (!host || key.IsEmpty()) return -1;
    MZVPage* page = newLoaderPage();
    MClientActionScriptEx* action = MClientActionScriptEx::create(page);
    // Failure needs both a false result and an empty page: if the action reports false but left
    // content, the page is still shown. Only the failing path releases the page here.
    if (!action->runAction(CString(u"ext:lp:") + key) && page->isEmpty()) {
        page->release();
        return -1;
    }
    // It replaces whatever the window was still loading.
    if (auto* pages = dynamic_cast<MPageHost*>(host)) pages->stopLoading();
    host->pageReady(page, 0);
    host->notifyBusy(0, -1, 0);
    return 1;
}
