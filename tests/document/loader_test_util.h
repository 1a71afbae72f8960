// What the loader tests share: a 1x1 PNG, the application with a
// fixed-metrics page font and a 240 x 320 view, and a sink that keeps the
// pages it is handed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/recording_sink.h"
#include "common/wait.h"
#include "document/local_bean.h"
#include "layout/zv_page.h"
#include "net/service_context.h"
#include "render/font.h"
#include "support/shell_services.h"

namespace vtest {

const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                              0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
                              0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A context whose configured search engine fills `pattern` ("%s" for the
// words); an empty pattern is no engine at all.
struct SearchEngineContext : IAppContext {
    explicit SearchEngineContext(const CString& p) : pattern(p) { IAppContext::registerContext(this); }
    ~SearchEngineContext() override { IAppContext::registerContext(nullptr); }
    CString searchAddress(const CString& encodedWords) const override {
        const int at = pattern.Find(u"%s");
        return at < 0 ? pattern : pattern.Left(at) + encodedWords + pattern.Mid(at + 2);
    }
    CString pattern;
};

// The application with a fixed-metrics page font and a 240 x 320 view.
struct TestApp : IUIApp {
    TestApp() { IUIApp::registerApp(this); }
    ~TestApp() override { IUIApp::registerApp(nullptr); }
    MFont* getPageFont() override {
        static MFont font(10, 0, MFont::FixedMetrics{6, 10});
        return &font;
    }
    int getLayoutWidth() override { return 240; }
    int getViewHeight() override { return 320; }
};

// Keeps the pages it is handed.
struct PageSink : RecordingSink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<MZVPage*> pages;
    bool finished = false;
    ~PageSink() {
        for (MZVPage* p : pages) p->release();
    }
    void pageReady(MZVPage* p, int) override {
        std::lock_guard<std::mutex> g(m);
        pages.push_back(p);
    }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {
        std::lock_guard<std::mutex> g(m);
        finished = true;
        cv.notify_all();
    }
    CString text(size_t i = 0) {
        CString t;
        if (i < pages.size()) pages[i]->getText(t, page_text::kWholePage);
        return t;
    }
};

// Lets a job go that has reported its end: first waits until its thread has
// let its own reference go (it still wakes the application after it reported
// the end), so that nothing of the test it uses (the sink, the application)
// is gone first.
inline void releaseEndedJob(ILoadBean* job) {
    vtest::waitFor([&] { return job->refCount() <= 1; });
    job->release();
}

// Starts a direct job for the address into the sink; null when it would not
// start. The caller lets it go with releaseEndedJob once it has ended.
inline MLocalBeanEx* startDirectJob(PageSink& sink, const std::string& url) {
    MPageRequest request;
    request.url = CString::fromUtf8(url);
    MLocalBeanEx* job = MLocalBeanEx::create();
    job->open(&sink, request, 0);
    if (job->start() == 1) return job;
    job->release();
    return nullptr;
}

// Runs a direct job for the request into the sink and waits for its end.
inline void runDirectJob(PageSink& sink, const MPageRequest& request) {
    MLocalBeanEx* job = MLocalBeanEx::create();
    job->open(&sink, request, 0);
    EXPECT_EQ(job->start(), 1);
    {
        std::unique_lock<std::mutex> l(sink.m);
        EXPECT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
    }
    releaseEndedJob(job);
}

}  // namespace vtest
