// "ext:page:urlinput": the page on which the user types an address. Its
// entry bar (an address field with "GO" beside it, docked at the foot of
// the page) takes the keys as soon as the page shows, its text selected;
// the addresses typed before are rows (newest first; a row only fills the
// entry), and "ОК" and "Back" are on its button bar.
//
// "ОК", "GO" and Enter in the entry (cmd::kSubmitText) all go one way: the text
// (trimmed, a full-width full stop read as '.') is kept among the typed
// addresses ("IUL") and opened as the address bar opens typed text (as it
// stands when it holds "ext:").
// Up and Down leave the entry for the rows.
//
// The entry starts with the address of the page the user was on (none for
// the browser's own pages), so that it can be changed rather than retyped.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MUrlBarView;

class MUrlInputPage : public MLocalPage {
public:
    // The text a submission opens: trimmed, U+FF0E read as '.'.
    static CString cleanText(const CString& typed);

    MUrlInputPage() = default;
    explicit MUrlInputPage(const CString& current) : current_(current) {}

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"set"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;
    void onBuilt() override;
    bool hasTitleStrip() const override { return true; }

private:
    CString entryText() const;
    // Keeps the typed address, leaves the page and opens it.
    static void go(const CString& typed);
    CString current_;
    // The entry bar; the page's zone holds it.
    MUrlBarView* bar_ = nullptr;
};
