// Test doubles for the shell services the engine calls (support/shell_services.h).
//
// Each fake registers itself for its lifetime and records what it was asked,
// so engine tests can check the commands and timers they cause without a
// shell. Timers fire only when the test calls fire().
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "support/shell_services.h"

class FakeTimer : public ITimer {
public:
    struct Entry {
        int id;
        ITimerListener* listener;
        int periodMs;
        intptr_t argument;
    };
    FakeTimer() { ITimer::registerService(this); }
    ~FakeTimer() override { ITimer::registerService(nullptr); }

    int setTimer(ITimerListener* listener, int periodMs, intptr_t argument) override {
        std::lock_guard<std::mutex> g(m_);
        entries_.push_back({++lastId_, listener, periodMs, argument});
        return lastId_;
    }
    void killTimers(ITimerListener* listener) override {
        std::lock_guard<std::mutex> g(m_);
        std::erase_if(entries_, [&](const Entry& e) { return e.listener == listener; });
        ++kills_;
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> g(m_);
        return entries_;
    }
    int kills() {
        std::lock_guard<std::mutex> g(m_);
        return kills_;
    }
    // Calls onTimer of every registered timer once, as the UI thread would.
    void fire() {
        for (const Entry& e : entries()) e.listener->onTimer(e.id, e.argument);
    }

private:
    std::mutex m_;
    std::vector<Entry> entries_;
    int lastId_ = 0;
    int kills_ = 0;
};

class FakeUIApp : public IUIApp {
public:
    struct Command {
        int command;
        intptr_t argument;
        bool posted;
    };
    FakeUIApp() { IUIApp::registerApp(this); }
    ~FakeUIApp() override { IUIApp::registerApp(nullptr); }

    intptr_t sendCommand(int command, intptr_t argument, MBrowserZone*) override {
        std::lock_guard<std::mutex> g(m_);
        commands_.push_back({command, argument, false});
        return sendResult;
    }
    int postCommand(int command, intptr_t argument, MBrowserZone*) override {
        std::lock_guard<std::mutex> g(m_);
        if (postResult < 0) return postResult;
        commands_.push_back({command, argument, true});
        return postResult;
    }
    int sendUserMessage(const CString& address, MBrowserZone*) override {
        std::lock_guard<std::mutex> g(m_);
        addresses_.push_back(address);
        return 1;
    }
    int postOpenUrl(const CString& address, MBrowserZone*) override {
        std::lock_guard<std::mutex> g(m_);
        if (postResult < 0) return postResult;
        postedAddresses_.push_back(address);
        return 1;
    }
    int postOpenUrlAs(const CString& address, MBrowserZone* window, UrlOrigin) override {
        return postOpenUrl(address, window);
    }
    std::vector<CString> postedAddresses() {
        std::lock_guard<std::mutex> g(m_);
        return postedAddresses_;
    }
    std::vector<Command> commands() {
        std::lock_guard<std::mutex> g(m_);
        return commands_;
    }
    std::vector<CString> addresses() {
        std::lock_guard<std::mutex> g(m_);
        return addresses_;
    }

    MZVPage* currentPage() override { return page; }

    intptr_t sendResult = 0;
    int postResult = 0;       // set to -1 to act as a full post ring
    MZVPage* page = nullptr;  // what currentPage() answers

private:
    std::mutex m_;
    std::vector<Command> commands_;
    std::vector<CString> addresses_;
    std::vector<CString> postedAddresses_;
};
