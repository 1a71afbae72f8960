#include "shell/dialog_host.h"

#include <algorithm>
#include <string>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "platform/ui.h"
#include "profile/shortcut_keys.h"
#include "render/font.h"
#include "render/render_env.h"
#include "render/skin.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/browser_zone.h"
#include "shell/companion_library.h"
#include "shell/popup_window.h"
#include "shell/ui_app.h"
#include "shell/url_access.h"
#include "support/string_utils.h"
#include "support/name_value.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"

namespace {

// The decoded value of a parameter of the address, "" when absent.
CString param(const CString& url, const char16_t* name) {
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(url, base, pairs, fragment);
    for (int i = 0; i < pairs.count(); ++i)
        if (pairs.nameAt(i) == CString(name)) return urlDecode(pairs.valueAt(i).view());
    return CString();
}

int skinColour(int group, int index, int fallback) {
    auto skin = MSkin::current();
    if (!skin || skin->group(group).size() <= size_t(index)) return fallback;
    return int(skin->colour(group, index) & 0xFFFFFFu);
}

// The gap between a dialog's parts: none on the smallest screens, more on
// large ones.
int dialogSpacing() {
    const int screenClass = MUIApp::instance().getScreenClass();
    return screenClass == SCREEN_NARROW ? 0 : screenClass == SCREEN_VGA ? 6 : 3;
}

// The page of a dialog: the internal pages' fill, no swipes to neighbours.
void beginDialogPage(MTypeSet* ts, const CString& title) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->internalPage = 1;
    ts->setPageTitle(title);
    ts->setBackground(skinColour(skin_group::kInternalPages, skin_value::internal_pages::kPageFill, 0xFFFFFF));
}

// The text, then a gap up to the column and the second text.
void addColumns(MTypeSet* ts, const CString& first, const CString& second, int column) {
    int width = 0;
    if (MFont* font = ts->currentFont(); font && !first.IsEmpty()) {
        SIZE s{0, 0};
        font->getStringWidth(&s, first.GetString(), first.GetLength());
        width = s.cx;
    }
    if (!first.IsEmpty()) ts->appendText(first);
    ts->addHorizontalGap(std::max(4, column - width));
    if (!second.IsEmpty()) ts->appendText(second);
    ts->newLine();
}

}  // namespace

CString shortcutHelpText(int prefixKey, const int32_t single[12], const int32_t combination[12]) {
    const char16_t prefix = prefixKey == 1 ? u'1' : prefixKey == 3 ? u'3' : prefixKey == 0 ? u'0' : u'#';
    CString text = CString(u"Single\t") + CString::formatted(u"Combination keys%s", CString(prefix, 1));
    for (int i = 0; i < MShortcutKeys::kKeyCount; ++i) {
        text += u"\n";
        text += MShortcutKeys::keyLabel(i);
        if (i != MShortcutKeys::keyIndex(120)) {
            text += u" ";
            text += MShortcutKeys::actionLabel(single[i]);
        }
        text += u"\t";
        text += MShortcutKeys::actionLabel(combination[i]);
    }
    return text;
}

// ---- the message page

namespace {

// At most n units of the text, never half of a surrogate pair.
CString cut(const CString& text, int n) {
    if (text.GetLength() <= n) return text;
    const char16_t last = text.view()[size_t(n - 1)];
    return text.Left(last >= 0xD800 && last <= 0xDBFF ? n - 1 : n);
}

}  // namespace

MMsgPage::MMsgPage(const CString& title, const CString& message, std::vector<CString> rows)
    : title_(cut(title, kMaxMessage)), message_(cut(message, kMaxMessage)), rows_(std::move(rows)) {}

void MMsgPage::buildPage(MTypeSet* ts) {
    // The title is on the box's title strip.
    beginDialogPage(ts, title_);
    const int spacing = dialogSpacing();
    ts->addVerticalGap(spacing);
    if (!message_.IsEmpty()) {
        ts->appendText(message_);
        ts->newLine();
    }
    if (rows_.empty()) {
        ts->addVerticalGap(spacing);
        ts->addButton(CString(u"\u041E\u041A"), CString(u"ext:script:close:0"));
        ts->newLine();
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        ts->addVerticalGap(spacing);
        ts->addButton(rows_[i], CString::formatted(u"ext:script:close:%d", int(i)));
        ts->newLine();
    }
    ts->addVerticalGap(spacing);
}

int MMsgPage::onScript(const CString& url, MZoneListener* host) {
    static constexpr std::u16string_view kClose = u"ext:script:close:";
    if (!url.StartsWith(kClose.data())) return -1;
    const CString number = url.Mid(int(kClose.size()));
    // A row number of up to nine digits; anything else names no row.
    int n = number.IsEmpty() || number.GetLength() > 9 ? -1 : 0;
    for (char16_t c : number.view()) {
        if (n < 0) break;
        n = c >= u'0' && c <= u'9' ? n * 10 + (c - u'0') : -1;
    }
    value_ = n;
    if (host) host->openUrl(CString(u"ext:dlg:close"));
    return 1;
}

// ---- the shortcut help page

void MShortcutPage::buildPage(MTypeSet* ts) {
    const CString title(u"shortcuts help");
    beginDialogPage(ts, title);
    const MShortcutKeys::Record& keys = MShortcutKeys::instance().record();
    const CString text = shortcutHelpText(keys.prefixKey, keys.single, keys.combination);
    const int column = ts->getPage()->viewWidth() / 2;
    int start = 0;
    for (int line = 0; start <= text.GetLength(); ++line) {
        int end = text.Find(u'\n', start);
        if (end < 0) end = text.GetLength();
        const CString row = text.Mid(start, end - start);
        start = end + 1;
        const int tab = row.Find(u'\t');
        if (line == 0) ts->setBold();
        addColumns(ts, tab < 0 ? row : row.Left(tab), tab < 0 ? CString() : row.Mid(tab + 1), column);
        if (line == 0) ts->popFont();
    }
    ts->addVerticalGap(dialogSpacing());
    ts->addButton(CString(u"Close"), CString(u"ext:dlg:close:n"));
    ts->newLine();
}

// ---- the router

int MExtDlgRouter::handleUrl(const CString& url, MZoneListener* host) {
    if (url.StartsWith(u"ext:dlg:")) return handleDlgUrl(url, host);
    if (url.StartsWith(u"ext:script:")) {
        // The open dialog page's own addresses; none open: not ours.
        IScriptAction* action = popup_ && popup_->page() ? popup_->page()->getScriptAction() : nullptr;
        return action ? action->doAction(url, popup_->host()) : -1;
    }
    return -1;
}

int MExtDlgRouter::handleDlgUrl(const CString& url, MZoneListener* host) {
    // "ext:dlg:" kind [":" argument] ["?" parameters]
    CString rest = url.Mid(8);
    const int q = rest.Find(u'?');
    if (q >= 0) rest = rest.Left(q);
    const int colon = rest.Find(u':');
    const CString kind = colon < 0 ? rest : rest.Left(colon);
    const CString argument = colon < 0 ? CString() : rest.Mid(colon + 1);
    if (kind == CString(u"close")) {
        result_ = argument == CString(u"c")   ? cmd::kDialogCancel
                  : argument == CString(u"n") ? cmd::kDialogNo
                                              : cmd::kDialogYes;
        if (popup_) popup_->close();
        return result_;
    }
    return showDialog(kind, url, host);
}

int MExtDlgRouter::showDialog(const CString& kind, const CString& url, MZoneListener* host) {
    if (kind == CString(u"yesno")) {
        static const MChoiceButton kRows[] = {{u"\u041E\u041A", cmd::kDialogYes}, {u"Cancel", cmd::kDialogCancel}};
        MChoiceBox box{param(url, u"title"), param(url, u"msg"), kRows, 2};
        // A page's question: its own words on one line each, and none at
        // all once the user closed one of its boxes without an answer.
        const UrlOrigin asker = UrlAccess::dispatching();
        MZVPage* page = nullptr;
        if (asker == UrlOrigin::kWeb || asker == UrlOrigin::kService) {
            MBrowserZone* window = MBrowserZone::current();
            page = window ? window->currentPage() : nullptr;
            if (page && page->boxesSilenced) return cmd::kDialogCancel;
            if (page) page->addRef();
            box.caption = oneLineText(box.caption.view());
            box.text = oneLineText(box.text.view());
        }
        const intptr_t reply = host ? host->sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box))
                                    : handleCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box), host);
        if (page) {
            if (reply != 0 && reply != 1) page->boxesSilenced = true;
            page->release();
        }
        return reply == 0 || reply == 1 ? kRows[reply].value : int(reply);
    }
    if (kind == CString(u"shortcuthelp")) return runPopup(std::make_shared<MShortcutPage>());
    return -1;
}

int MExtDlgRouter::runPopup(std::shared_ptr<MLocalPage> page) {
    // A dialog asked for inside a running one is refused, never nested: the
    // running one's loop is still on the stack.
    if (busy_ || !page) return -1;
    busy_ = true;
    // Closed without a button, a dialog was cancelled.
    result_ = cmd::kDialogCancel;
    {
        MPopupWnd popup(window_, std::move(page), CString());
        popup_ = &popup;
        popup.runModal();
        popup_ = nullptr;
    }
    busy_ = false;
    MUIApp::instance().repaint(false);
    return result_;
}

int MExtDlgRouter::companionChoice(const MChoiceBox& box, int count) {
    // Title, message and the first ten labels as terminated UTF-16 texts;
    // label words past the rows are 0.
    const std::u16string title(box.caption.view()), text(box.text.view());
    std::u16string labels[kCompanionLabels];
    intptr_t words[kCompanionLabels] = {};
    for (int i = 0; i < std::min(count, kCompanionLabels); ++i) {
        labels[i] = std::u16string(box.buttons[i].label.view());
        words[i] = intptr_t(labels[i].c_str());
    }
    return MCompanionLibrary::instance().invoke3(intptr_t(&window_), intptr_t(title.c_str()), intptr_t(text.c_str()),
                                                 intptr_t(words));
}

intptr_t MExtDlgRouter::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kViewRectChanged:
        if (popup_) popup_->layout();
        return -1;
    case cmd::kFrameDeactivating: return busy_ ? 1 : -1;
    case cmd::kChoiceBox: {
        const auto* box = commandObject<cmd::kChoiceBox>(argument);
        if (!box || busy_) return -1;
        const int count = box->buttons ? std::clamp(box->count, 0, kMaxChoiceRows) : 0;
        // The companion library may show the box itself.
        if (const int answer = companionChoice(*box, count); answer != -1)
            return answer >= 0 && answer < std::max(count, 1) ? answer : -1;
        if (host && host->sendCommand(cmd::kClosePopupMenu, 0) != -1) return -1;
        // As many rows as the request has (a bounded number shows).
        std::vector<CString> rows;
        for (int i = 0; i < count; ++i) rows.push_back(box->buttons[i].label);
        auto page = std::make_shared<MMsgPage>(box->caption, box->text, std::move(rows));
        runPopup(page);
        // Out of range is a cancel.
        const int answer = page->value();
        return answer >= 0 && answer < std::max(count, 1) ? answer : -1;
    }
    default: return -1;
    }
}
