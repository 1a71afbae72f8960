// A page for exercising the local-page machinery from a script (the
// program's --test-pages option): "ext:page:testpage:<text>?title=T&q=V".
//
// It shows its text, its query value "q", how often it was built, and the
// counts of what reached it; "ext:script:count" counts a script,
// "ext:script:stack" records the depth of its window's page stack, command
// kCommand adds its argument to the command count; each rebuilds the page.
// Every other "ext:script:" address is left to the base ("reload" with
// "pushview"/"popview").
//
// "ext:testserver:KEY" (with --test-pages too) stands in for the service's
// proxied page job until the program fetches server pages itself: it makes a
// server-rendered page the way that job does (with its client action) and
// has the action build it from the rendered-page stream stored under KEY.
#pragma once

#include <vector>

#include "shell/local_page.h"

// 1 when the page was built and handed to the window, else -1.
int openTestServerPage(const CString& key, MZoneListener* host);

class MTestPage : public MLocalPage {
public:
    static constexpr const char16_t* kName = u"testpage";
    static constexpr int kCommand = 7001;

    explicit MTestPage(const CString& text) : text_(text) {}

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"count", u"stack"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onCommand(int id, intptr_t argument, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;
    void onCreate() override { ++creates_; }

private:
    CString text_;
    int creates_ = 0;
    int scripts_ = 0;
    intptr_t commands_ = 0;
    int stack_ = -1;
};
