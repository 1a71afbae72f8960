// "ext:page:shortkeyset": the keypad's shortcut actions ("SCK") as selects:
// the single-press action of '0'-'9' and '*', the combination interval, and
// the action of each key pressed after '#'. The page menu saves
// ("ext:script:ok", then back) or restores the defaults at once
// ("ext:script:reset", no question).
#pragma once

#include <vector>

#include "shell/local_page.h"

class MShortKeySetPage : public MLocalPage {
public:
    // The interval options' values in ms, in order; the last is "Off".
    static constexpr int kIntervals[5] = {500, 1000, 1500, 2000, 0};

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"reset"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};
