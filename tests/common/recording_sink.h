// A window load sink for engine tests: records the addresses it is asked to
// open, copies of the requests it is asked to load and the commands it gets.
// With a page set, "ext:script:" addresses go to the page's script action
// first, as the browser window routes them.
#pragma once

#include <functional>
#include <vector>

#include "document/script_action.h"
#include "net/page_request.h"
#include "support/shell_services.h"

struct RecordingSink : MZoneListener {
    std::vector<CString> opened;
    std::vector<MPageRequest> loaded;
    std::vector<std::pair<int, intptr_t>> commands;
    MZVPage* page = nullptr;
    // Runs on every command (e.g. to play the file chooser); answers its result.
    std::function<intptr_t(int, intptr_t)> onCommand;

    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage*, int) override {}
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest* r) override { loaded.push_back(*r); }
    void openUrl(const CString& a) override {
        if (page && a.StartsWith(u"ext:script:") && page->getScriptAction() &&
            page->getScriptAction()->doAction(a, this) != -1)
            return;
        opened.push_back(a);
    }
    intptr_t sendCommand(int command, intptr_t argument) override {
        commands.emplace_back(command, argument);
        return onCommand ? onCommand(command, argument) : 1;
    }

    // The commands' numbers, in order.
    std::vector<int> commandIds() const {
        std::vector<int> ids;
        for (const auto& c : commands) ids.push_back(c.first);
        return ids;
    }
    bool idle() const { return opened.empty() && loaded.empty() && commands.empty(); }
};
