// "ext:page:properpage?pageurl=..&imgurl=..&linkurl=..": the addresses of
// the current page, its focused image and its focused link, each with a
// copy item in the page menu (copying is cmd::kCopyText).
// "ext:page:httperror" and "ext:page:errormsg": the name/value pairs of the
// address's query, one "name: value" line each, in the order given.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MProperPage : public MLocalPage {
public:
    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"copypageurl", u"copypicurl", u"copylinkurl"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};

class MErrorPage : public MLocalPage {
protected:
    int onScript(const CString& url, MZoneListener* host) override { return (void)url, (void)host, 1; }
    void buildPage(MTypeSet* typeset) override;
};
