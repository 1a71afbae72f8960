// MResTimer: pages the service delivers for the user (a pushed "lp_dialog")
// wait here until the interface can take them: fewer than 10 windows open
// and a current page that is not the setup page. Pending openings are tried
// on a timer (every 10 s for these entries); the timer goes once none is
// left. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "support/shell_services.h"

class MPendingOpen {
public:
    explicit MPendingOpen(CString url) : url_(std::move(url)) {}
    virtual ~MPendingOpen() = default;
    // Opens the URL when the interface is free; done() then holds.
    virtual void run();
    // Seconds until the next try; -1 leaves it to the queue's floor.
    virtual int delaySeconds() const { return -1; }
    bool done() const { return done_; }
    const CString& url() const { return url_; }

    static constexpr int kMaxWindows = 10;
    static constexpr const char16_t* kSetupPage = u"ext:page:setup";

protected:
    bool done_ = false;
    CString url_;
};

class MResTimer : public ITimerListener {
public:
    static constexpr int kLongestSeconds = 1800;
    static constexpr int kShortestSeconds = 10;

    MResTimer() = default;
    ~MResTimer() override;
    void add(std::unique_ptr<MPendingOpen> entry);
    int onTimer(int interval, intptr_t argument) override;
    size_t pending() const { return entries_.size(); }

private:
    void reschedule();
    std::vector<std::unique_ptr<MPendingOpen>> entries_;
};
