// A window's page host for tests of the program's own pages: it keeps the
// pages handed to it (and lets them go at the end), the addresses it is
// asked to open, how often it was told to repaint and the commands it was
// sent; commands answer -1.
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
    intptr_t sendCommand(int command, intptr_t) override {
        commands.push_back(command);
        return -1;
    }
    MZVPage* currentPage() override { return current; }

    std::vector<MZVPage*> pages;
    std::vector<std::string> opened;
    std::vector<int> commands;
    int busy = 0;
    MZVPage* current = nullptr;
};
