#include "shell/page_host.h"

#include "net/load_bean.h"

MPageHost::~MPageHost() { setLoadJob(nullptr); }

void MPageHost::setStatusText(const CString& text) {
    tovalib::MLockGuard g(lock_);
    status_ = text;
}

void MPageHost::setStatusDetail(const char16_t* text) {
    tovalib::MLockGuard g(lock_);
    detail_ = text ? CString(text) : CString();
}

CString MPageHost::statusText() const {
    tovalib::MLockGuard g(lock_);
    return status_;
}

void MPageHost::setLoadJob(ILoadBean* job) {
    ILoadBean* old;
    {
        tovalib::MLockGuard g(lock_);
        if (job == job_) return;
        if (job) job->addRef();
        old = job_;
        job_ = job;
    }
    // Outside the lock: the last release may run the job's destructor.
    if (old) old->release();
}

ILoadBean* MPageHost::loadJob() {
    tovalib::MLockGuard g(lock_);
    if (job_) job_->addRef();
    return job_;
}

void MPageHost::repaint() { IUIApp::instance().repaint(false); }
