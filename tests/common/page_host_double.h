// A window's page host for tests of the program's own pages: it keeps the
// pages handed to it (and lets them go at the end), the addresses it is
// asked to open, how often it was told to repaint and the commands it was
// sent; commands answer `answer` (-1 unless a test sets it), and a test's
// host may answer some of them itself through onCommand.
#pragma once

#include <string>
#include <vector>

#include "layout/zv_page.h"
#include "shell/page_host.h"

class RecordingPageHost : public MPageHost {
public:
    ~RecordingPageHost() override {
        for (MZVPage* p : pages) p->release();
    }
    void notifyBusy(int, int, int) override { ++busy; }
    void pageReady(MZVPage* page, int) override { pages.push_back(page); }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {}
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString& address) override { opened.push_back(address.toUtf8()); }
    intptr_t sendCommand(int command, intptr_t argument) override {
        commands.push_back(command);
        return onCommand(command, argument);
    }
    virtual intptr_t onCommand(int, intptr_t) { return answer; }
    MZVPage* currentPage() override { return current; }
    // The page handed over last.
    MZVPage* latest() const { return pages.empty() ? nullptr : pages.back(); }

    std::vector<MZVPage*> pages;
    std::vector<std::string> opened;
    std::vector<int> commands;
    intptr_t answer = -1;
    int busy = 0;
    MZVPage* current = nullptr;
};
