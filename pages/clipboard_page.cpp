/*
 * Shows the copied texts and the saved phrases as one list and carries out the commands on it.
 * Rows are numbered through both lists, copied entries first, and each row's address holds its
 * number, which onScript() turns back into a list position. Opened from an edit box, the page
 * hands the chosen text back to it; otherwise choosing a row opens the editor, whose result is
 * expected as a second script address with the text as its value. Commands that change a list save
 * it first and then reload the page.
 */
#include "pages/clipboard_page.h"

#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "platform/ui.h"
#include "profile/user_lists.h"
#include "render/button_bar.h"
#include "render/image.h"
#include "shell/app_context.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "pages/page_parts.h"
#include "shell/edit_box_handler.h"
#include "pages/edit_page.h"
#include "shell/ui_app.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "support/shell_services.h"

namespace {

// Interface images of the two row kinds.
constexpr int kCopiedImage = 22;
constexpr int kPhraseImage = 20;
// buildPage() spells out the same prefix in its format string; the two must stay equal or rows are
// no longer recognised.
constexpr const char16_t* kKick = u"ext:script:kick:";

int rowNumber(const CString& url) {
    if (!url.StartsWith(kKick)) return -1;
    const CString n = url.Mid(int(std::u16string_view(kKick).size()));
    // Nine digits at most keeps the number within an int: 999999999 still fits. An empty, longer
    // or non-numeric rest gives -1, which callers treat as no row.
    if (n.IsEmpty() || n.GetLength() > 9) return -1;
    for (char16_t c : n.view())
        if (c < u'0' || c > u'9') return -1;
    return int(wtol(n.view()));
}

// Any answer other than Yes, such as closing the box, counts as a refusal.
bool yes(MZVPage* page, const char16_t* question) {
    return askForPage(page, CString(question), CString(u"Tips"), BoxKind::kYesNo) == BoxAnswer::kYes;
}

}  // namespace

MClipboardPage::MClipboardPage(const MEditSelectionRecord* pick) {
    // Without a record the page only manages the lists. With one, its fields are copied here and
    // the pointer is not kept.
    if (!pick) return;
    picking_ = true;
    control_ = pick->controlId;
    start_ = pick->start;
    end_ = pick->end;
}

void MClipboardPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->request().url = u"ext:page:clipboard";
    copied_ = MUserLists::loadCPD();
    phrases_ = MUserLists::loadCMW();
    ts->setPageTitle(CString(u"Clipboard"));
    MImage* icons[2] = {nullptr, nullptr};
    const int images[2] = {kCopiedImage, kPhraseImage};
    for (int i = 0; i < 2; ++i)
        if (std::unique_ptr<MImage> image = uiImage(images[i])) {
            // The raw pointer is taken before the move. The page owns the image, and the rows
            // merely borrow it; a missing image leaves null, which setup() accepts.
            icons[i] = image.get();
            page->addOwnedObject(std::move(image));
        }
    const int k = int(copied_.size());
    // With 3 copied entries and 2 phrases, rows 0 to 2 are copied entries and rows 3 and 4 are
    // phrases 0 and 1.
    for (int n = 0; n < k + int(phrases_.size()); ++n) {
        auto* row = new MElidedRowControl;
        row->setup(ts->currentFont(), rowText(n), CString::formatted(u"ext:script:kick:%d", n), icons[n < k ? 0 : 1]);
        row->key = CString::formatted(u"%d", n);
        ts->addControl(row);
    }
    static const MPopupMenuRow menu[] = {
        {u"Edit", u"ext:script:edit", kNoCommand},
        {u"Delete", u"ext:script:delete", kNoCommand},
        {u"Copy the current entry empty", u"ext:script:clearall", kNoCommand},
        {u"New used phrase", u"ext:script:newword", kNoCommand},
        {u"Marked as used phrase", u"ext:script:mark", kNoCommand},
        {u"Unmark used phrase", u"ext:script:unmark", kNoCommand},
        {u"Copy to system clipboard", u"ext:script:copytosystem", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    setPageMenu(ts, menu);
    addMenuAndBackBar(ts, u"ext:script:cancel");
}

int MClipboardPage::focusedRow() const {
    MZVPage* page = const_cast<MClipboardPage*>(this)->getPage();
    auto* row = page ? dynamic_cast<MBlockControl*>(page->getFocusedResource()) : nullptr;
    // The number comes from the address of the focused control, so a focused control that is not a
    // list row gives -1.
    return row ? rowNumber(row->url) : -1;
}

MPopupMenu* MClipboardPage::popupMenu(int id, MBrowserZone*) {
    // No menu is offered unless a list row has the focus, since its commands act on that row.
    if (id != cmd::kBuildContextMenu || focusedRow() < 0) return nullptr;
    static const MPopupMenuRow rows[] = {
        {u"Edit", u"ext:script:edit", kNoCommand},
        {u"Delete", u"ext:script:delete", kNoCommand},
        {u"Marked as used phrase", u"ext:script:mark", kNoCommand},
        {u"Unmark used phrase", u"ext:script:unmark", kNoCommand},
        {u"Copy to system clipboard", u"ext:script:copytosystem", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    auto* menu = new MPopupMenu;
    menu->assign(rows);
    return menu;
}

CString MClipboardPage::rowText(int n) const {
    const int k = int(copied_.size());
    if (n < 0 || n >= k + int(phrases_.size())) return CString();
    return n < k ? copied_[size_t(n)] : phrases_[size_t(n - k)];
}

void MClipboardPage::openEditor(MZoneListener* host, const CString& format, const CString& text) {
    MEditRequest request;
    request.urlFormat = format;
    request.text = text;
    // The request lives on this stack frame, so the receiver of the command may not hold on to the
    // pointer.
    host->sendCommand(cmd::kFullScreenEdit, commandArgument<cmd::kFullScreenEdit>(&request));
}

void MClipboardPage::pick(MZoneListener* host, const CString& text) {
    // Copied before going back: that may let this page go.
    MEditInsertRecord insert{control_, start_, end_, text};
    const bool picking = picking_;
    // From here on only locals are used, because the page may already be gone.
    host->sendCommand(cmd::kBack, 0);
    if (picking) host->sendCommand(cmd::kEditInsertAt, commandArgument<cmd::kEditInsertAt>(&insert));
}

int MClipboardPage::onScript(const CString& url, MZoneListener* host) {
    // The return value tells the caller whether the address was handled: -1 for one that is not
    // meant for this page, 1 otherwise, even if nothing was changed.
    if (!url.StartsWith(u"ext:script:") || !host) return -1;
    const FieldRecord f = splitFields(url, false);
    const CString& verb = f.field[2];
    // "ext:script:<verb>:<value>": the value is everything after the verb.
    const int colon = url.Find(u':', 11);
    // "ext:script:" is 11 characters long, so the search finds the colon that ends the verb: in
    // "ext:script:edit:a%3Ab" it is at 15 and the value is "a:b". A trailing colon means an empty
    // value, which is different from none.
    const bool hasValue = colon >= 0;
    const CString value = hasValue ? urlDecode(url.Mid(colon + 1).view()) : CString();
    const int k = int(copied_.size());
    const int total = k + int(phrases_.size());
    if (verb == u"kick") {
        const int n = rowNumber(url);
        if (n < 0 || n >= total) return 1;
        if (picking_) {
            pick(host, rowText(n));
        } else {
            // Remembered because the editor's answer carries the text but no row number.
            editedRow_ = n;
            openEditor(host, CString(u"ext:script:edit:%s"), rowText(n));
        }
        return 1;
    }
    if (verb == u"cancel") {
        // Cancel takes the same way back as a choice, with an empty text.
        pick(host, CString());
        return 1;
    }
    // Only an edit that brings a value uses the remembered row; the other commands act on the
    // focused one.
    const int n = verb == u"edit" && hasValue && editedRow_ >= 0 ? editedRow_ : focusedRow();
    if (verb == u"delete") {
        // The range is tested first, so no question appears when no row is focused.
        if (n < 0 || n >= total || !yes(getPage(), u"Confirm to delete the item?")) return 1;
        if (n >= k) {
            phrases_.erase(phrases_.begin() + (n - k));
            MUserLists::saveCMW(phrases_);
        } else {
            copied_.erase(copied_.begin() + n);
            MUserLists::saveCPD(copied_);
        }
    } else if (verb == u"mark") {
        if (int(phrases_.size()) >= kMaxPhrases) {
            AppMessageBox(CString(kLimitMessage), CString(), BoxKind::kOk);
            return 1;
        }
        if (n < 0 || n >= k) return 1;
        // The text is appended to the phrases before it is erased from the copied list, as the
        // erase would destroy the source. Both lists change, so both are saved.
        phrases_.push_back(copied_[size_t(n)]);
        copied_.erase(copied_.begin() + n);
        MUserLists::saveCPD(copied_);
        MUserLists::saveCMW(phrases_);
    } else if (verb == u"unmark") {
        // This also catches -1 for no focus, as k is never negative. With k = 3, row 4 is phrase 1
        // and moves to the end of the copied list.
        if (n < k || n >= total) return 1;
        copied_.push_back(phrases_[size_t(n - k)]);
        phrases_.erase(phrases_.begin() + (n - k));
        MUserLists::saveCPD(copied_);
        MUserLists::saveCMW(phrases_);
    } else if (verb == u"clearall") {
        if (!yes(getPage(), u"Confirm to delete all items?")) return 1;
        // The phrases are left untouched.
        copied_.clear();
        MUserLists::saveCPD(copied_);
    } else if (verb == u"newword") {
        if (int(phrases_.size()) >= kMaxPhrases) {
            AppMessageBox(CString(kLimitMessage), CString(), BoxKind::kOk);
            return 1;
        }
        // The command runs twice: without a value it opens an empty editor, and with the editor's
        // text it adds the phrase. An empty text adds nothing.
        if (!hasValue) {
            openEditor(host, CString(u"ext:script:newword:%s"), CString());
            return 1;
        }
        if (value.IsEmpty()) return 1;
        phrases_.push_back(value);
        MUserLists::saveCMW(phrases_);
    } else if (verb == u"edit") {
        if (n < 0 || n >= total) return 1;
        if (!hasValue) {
            editedRow_ = n;
            openEditor(host, CString(u"ext:script:edit:%s"), rowText(n));
            return 1;
        }
        // Cleared once used, so a later edit falls back to the focused row.
        editedRow_ = -1;
        if (n >= k) {
            phrases_[size_t(n - k)] = value;
            MUserLists::saveCMW(phrases_);
        } else {
            copied_[size_t(n)] = value;
            MUserLists::saveCPD(copied_);
        }
    } else if (verb == u"copytosystem") {
        if (n < 0 || n >= total) return 1;
        if (platform::UiWindow* v = MUIApp::instance().mainView()) v->backend().setClipboardText(rowText(n).str());
        return 1;
    } else {
        return -1;
    }
    // Reached only after a branch has saved a list. Removing or moving an entry shifts the numbers
    // of those behind it, so the old row addresses no longer fit.
    reload();
    return 1;
}
