#include "pages/url_input_page.h"

#include "layout/control.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "profile/user_lists.h"
#include "render/button_bar.h"
#include "shell/app_context.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/ui_app.h"
#include "support/text_codec.h"
#include "view/chrome_zones.h"
#include "view/container_view.h"

namespace {
constexpr const char16_t* kSetPrefix = u"ext:script:set:";
// The entry bar's edit style: a one-line address.
constexpr int kAddressStyle = 1;
}  // namespace

CString MUrlInputPage::cleanText(const CString& typed) {
    CString text = typed;
    text.Trim();
    text.Replace(u'\uFF0E', u'.');
    return text;
}

CString MUrlInputPage::entryText() const { return bar_ ? bar_->getText() : CString(); }

void MUrlInputPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->command2573 = 1;
    page->scrollBar = 1;
    page->internalPage = 1;
    ts->setPageTitle(CString(u"Enter URL"));
    // The entry bar, with GO beside the field; the page's zone keeps it.
    auto* bar = new MUrlBarView(u"GO", -1, kAddressStyle);
    bar->setText(current_.c_str());
    {
        auto g = page->lock();
        page->addChild(new MWinZone(bar));
    }
    bar_ = bar;
    bar->release();
    const std::vector<CString> recent = MUserLists::loadInputUrls();
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        auto* row = new MMarqueeControl;
        // Encoded, so that a '>' or ':' in the text comes back as typed.
        row->setup(nullptr, *it, CString(kSetPrefix) + urlEncode(it->view()), nullptr);
        ts->addControl(row);
    }
    static const MBtnItemRecord bar_rows[] = {
        {u"\u041E\u041A", u"ext:script:ok", -1, 6, 2},
        {u"Back", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar_rows, true);
}

void MUrlInputPage::onBuilt() {
    // The keys type into the entry at once, its text selected, so that
    // typing replaces it; the box follows the field once it is laid out.
    if (bar_ && buildCount() == 1) bar_->edit()->setEditing(true);
}

int MUrlInputPage::onScript(const CString& url, MZoneListener* host) {
    if (url == u"ext:script:ok") {
        const CString text = entryText();
        if (bar_ && bar_->edit()->editing()) bar_->edit()->setEditing(false);
        if (host) go(text);
        return 1;
    }
    if (url.StartsWith(kSetPrefix)) {
        if (bar_) bar_->setText(urlDecode(url.Mid(int(std::char_traits<char16_t>::length(kSetPrefix))).view()).c_str());
        IUIApp::instance().repaint(false);
        return 1;
    }
    return -1;
}

int MUrlInputPage::onCommand(int id, intptr_t argument, MBrowserZone* window) {
    (void)window;
    if (id == cmd::kKeyPress && (argument == VK_UP || argument == VK_DOWN)) {
        // Up and Down leave the entry for the rows (it keeps what was
        // typed); the page moves the focus.
        if (bar_ && bar_->edit()->editing()) bar_->edit()->setEditing(false);
        return -1;
    }
    if (id != cmd::kSubmitText) return -1;
    const auto* typed = commandObject<cmd::kSubmitText>(argument);
    if (typed) go(*typed);
    return 1;
}

void MUrlInputPage::go(const CString& typed) {
    const CString text = cleanText(typed);
    MUserLists::addInputUrl(text);
    IUIApp& app = IUIApp::instance();
    app.postCommand(cmd::kBack, 0, nullptr);
    app.postOpenUrl(MUrlBarView::addressFor(text), nullptr);
}
