// "ext:page:historyman": the visit history as rows of links, newest first,
// with "Clear" (asks first, then empties the list) and "Back" on its button
// bar.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MHistoryManPage : public MLocalPage {
public:
    // The interface image the rows show.
    static constexpr int kRowImage = 22;

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"clearall"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};
