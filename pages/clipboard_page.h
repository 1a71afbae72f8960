// The clipboard page (cmd::kClipboardPage): the copied texts ("CPD", newest first)
// and then the phrases marked for reuse ("CMW", at most kMaxPhrases), one
// row each; rows are numbered in that order and each opens
// "ext:script:kick:<row>". Opened for a field that wants a text (the cmd::kClipboardPage
// argument names the field and its selection) the page picks: a row goes
// back and puts its text into the field (cmd::kEditInsertAt); otherwise a row is edited.
// The page menu (and a row's own menu) edits, deletes, marks, unmarks, adds and copies entries;
// every change writes the list it touched and rebuilds the page.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/local_page.h"

struct MEditSelectionRecord;

class MClipboardPage : public MLocalPage {
public:
    static constexpr int kMaxPhrases = 6;
    static constexpr const char16_t* kLimitMessage =
        u"Phrase commonly used to achieve the maximum limit, please uncheck the phrase has been commonly used tags!";

    // Null: the plain page; else picking for that field and selection.
    explicit MClipboardPage(const MEditSelectionRecord* pick);

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() {
        return {u"kick", u"cancel", u"delete", u"mark", u"unmark", u"clearall", u"newword", u"edit", u"copytosystem"};
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    // The focused row's menu: edit, delete, mark, unmark, copy out.
    MPopupMenu* popupMenu(int id, MBrowserZone* window) override;

private:
    // The focused row's number, -1 when no row is focused.
    int focusedRow() const;
    CString rowText(int row) const;
    void openEditor(MZoneListener* host, const CString& format, const CString& text);
    // Sends the picked text back to the field (after going back).
    void pick(MZoneListener* host, const CString& text);

    std::vector<CString> copied_, phrases_;
    bool picking_ = false;
    intptr_t control_ = 0;
    int start_ = 0, end_ = 0;
    int editedRow_ = -1;
};
