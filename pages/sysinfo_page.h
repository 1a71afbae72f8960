// "ext:page:sysinfo": the service's dispatcher and proxy settings, the
// network statistics and the user agents, with a dispatcher test that
// re-runs the dispatcher choice on a thread of its own, one round a second
// (a round opens "ext:script:reload" in the current window, posted, so
// that the page shows the new state) until "testdis" stops it. At most one
// test runs; stopDispatchTest ends it at the program's end.
#pragma once

#include <vector>

#include "shell/local_page.h"

class MSysInfoPage : public MLocalPage {
public:
    // The records of the proxy server and dispatcher the user set.
    static constexpr const char16_t* kProxyRecord = u"MID";
    static constexpr const char16_t* kDispatcherRecord = u"SEU";
    static constexpr int kRoundPauseMs = 1000;

    static bool dispatchTestRunning();
    // Rounds the current test has run (0 when none runs).
    static int dispatchTestRounds();
    // Stops a running test and waits for its thread.
    static void stopDispatchTest();
    // Blanks, CR and LF cut from both ends.
    static CString trimmed(const CString& text);

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() {
        return {u"clearsyn", u"reload", u"testone", u"setmid", u"setdis", u"disnow", u"delmid", u"deldis", u"testdis"};
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};
