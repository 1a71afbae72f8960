// "ext:page:urlinput": the page on which the user types an address. It
// shows the entry (a one-line field of the page) with "GO" beside it, the
// addresses typed before (newest first; a row only fills the entry), and
// "ОК" and "Back" on its button bar.
//
// "ОК" opens "ext:go:guess:" and the text (trimmed, a full-width full stop
// read as '.'). "GO", and Enter while the entry's edit box is open, submit
// the text as command 5915 does: the text is kept among the typed
// addresses ("IUL") and opened as the address bar opens typed text (as it
// stands when it holds "ext:").
//
// The entry starts with the address of the page the user was on (none for
// the browser's own pages), so that it can be changed rather than retyped.
#pragma once

#include "shell/local_page.h"

class MUrlInputPage : public MLocalPage {
public:
    static constexpr int kSubmitText = 5915;
    // The text a submission opens: trimmed, U+FF0E read as '.'.
    static CString cleanText(const CString& typed);

    MUrlInputPage() = default;
    explicit MUrlInputPage(const CString& current) : current_(current) {}

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;

private:
    CString entryText() const;
    CString current_;
};
