#include "pages/url_input_page.h"

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "shell/app_context.h"
#include "pages/block_controls.h"
#include "shell/command_ids.h"
#include "shell/ui_app.h"
#include "support/text_codec.h"
#include "view/container_view.h"

namespace {
constexpr const char16_t* kEntry = u"url";
constexpr const char16_t* kSetPrefix = u"ext:script:set:";
}  // namespace

CString MUrlInputPage::cleanText(const CString& typed) {
    CString text = typed;
    text.Trim();
    text.Replace(u'\uFF0E', u'.');
    return text;
}

CString MUrlInputPage::entryText() const {
    CString v;
    if (MZVPage* page = getPage()) page->getFieldValue(CString(kEntry), v);
    return v;
}

void MUrlInputPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->command2573 = 1;
    page->scrollBar = 1;
    page->internalPage = 1;
    ts->setPageTitle(CString(u"Enter URL"));
    // Most of the line, GO beside it: an address is long.
    ts->addTextField(CString(kEntry), current_, FIELD_TEXT, -1, false, 10);
    ts->addButton(CString(u"GO"), CString(u"ext:script:go"));
    ts->newLine();
    const std::vector<CString> recent = MAppContext::loadInputUrls();
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        auto* row = new MMarqueeControl;
        // Encoded, so that a '>' or ':' in the text comes back as typed.
        row->setup(nullptr, *it, CString(kSetPrefix) + urlEncode(it->view()), nullptr);
        ts->addControl(row);
    }
    static const MBtnItemRecord bar[] = {
        {u"\u041E\u041A", u"ext:script:ok", -1, 6, 2},
        {u"Back", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MUrlInputPage::onScript(const CString& url, MZoneListener* host) {
    if (url == u"ext:script:ok") {
        const CString text = cleanText(entryText());
        if (host) {
            host->sendCommand(cmd::kBack, 0);
            host->openUrl(CString(u"ext:go:guess:") + text);
        }
        return 1;
    }
    if (url == u"ext:script:go") {
        CString text = entryText();
        return onCommand(kSubmitText, intptr_t(&text), nullptr);
    }
    if (url.StartsWith(kSetPrefix)) {
        MZVPage* page = getPage();
        if (page) page->setControlValue(CString(kEntry), urlDecode(url.Mid(int(std::char_traits<char16_t>::length(kSetPrefix))).view()));
        IUIApp::instance().repaint(false);
        return 1;
    }
    return -1;
}

int MUrlInputPage::onCommand(int id, intptr_t argument, MBrowserZone* window) {
    (void)window;
    if (id == cmd::kKeyPress && argument == 13) {
        // Enter in the open entry submits what it holds; anywhere else it
        // is the page's (it opens the entry).
        MZVPage* page = getPage();
        auto* entry = page ? dynamic_cast<MTextInputControl*>(page->getFocusedResource()) : nullptr;
        if (!entry || !entry->isOpen() || entry->getName() != kEntry) return -1;
        entry->setEditing(0);
        CString text = entryText();
        return onCommand(kSubmitText, intptr_t(&text), window);
    }
    if (id != kSubmitText) return -1;
    const auto* typed = reinterpret_cast<const CString*>(argument);
    if (!typed) return 1;
    const CString text = cleanText(*typed);
    MAppContext::addInputUrl(text);
    IUIApp& app = IUIApp::instance();
    app.postCommand(cmd::kBack, 0, nullptr);
    app.postOpenUrl(MUrlBarView::addressFor(text), nullptr);
    return 1;
}
