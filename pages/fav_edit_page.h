// The bookmark edit page: one form for a new bookmark, editing one, a new
// folder and renaming one (the kinds of MFavEditRequest). cmd::kEditBookmark
// opens it with a request; "ОК" checks the input, asks before replacing a
// new record's namesake, goes back and hands the result to the bookmarks
// page as command 5896.
//
// The text forms of the list split at '|', so a '|' typed into the name or
// the address is kept as U+FF5C.
#pragma once

#include <vector>

#include "pages/fav_page.h"
#include "shell/local_page.h"

class MFavEditPage : public MLocalPage {
public:
    void setFields(const MFavEditRequest& request) { fields_ = request; }
    const MFavEditRequest& fields() const { return fields_; }

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;

private:
    MFavEditRequest fields_;
};
