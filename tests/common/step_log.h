// A status listener that only records the step texts a connection reports
// ("init", "dns", "con", "send", "wait", "jump", ...; "(null)" for a clear),
// from any thread. Header only: just the network tests include it.
#pragma once

#include <mutex>
#include <vector>

#include "support/shell_services.h"

namespace vtest {

class StepLog : public MZoneListener {
public:
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t* text) override {
        std::lock_guard<std::mutex> g(lock_);
        steps_.push_back(text ? CString(text) : CString(u"(null)"));
    }
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage*, int) override {}
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return 0; }

    std::vector<CString> steps() const {
        std::lock_guard<std::mutex> g(lock_);
        return steps_;
    }

private:
    mutable std::mutex lock_;
    std::vector<CString> steps_;
};

}  // namespace vtest
