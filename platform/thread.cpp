// Thread start, timed join and detach over pthreads (see thread.h).
//
// The thread holds a shared_ptr to the State block, so a detached thread
// never touches freed memory. "Done" is a manual-reset event set after the
// body returns; a timed join waits on it and then calls pthread_join, which
// returns at once because the thread is already leaving.
#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace platform {

struct Thread::State {
    std::function<void()> body;
    pthread_t handle{};
    bool joinable = false;  // owner side only
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> id{0};
    Event done{true, false};
};

namespace {

// glibc carves the static TLS block out of the requested stack; under
// ThreadSanitizer that block is about 800 KB. Headroom on top of the asked
// size keeps the usable stack at least what was promised.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
constexpr size_t kStackHeadroom = size_t(2) << 20;
#else
constexpr size_t kStackHeadroom = size_t(64) << 10;
#endif

thread_local Thread::State* t_current = nullptr;

void* threadMain(void* arg) {
    auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
    std::shared_ptr<Thread::State> st = std::move(*holder);
    delete holder;
    t_current = st.get();
    st->id.store(Thread::currentId());
    // The body decides how to report its own failures; an exception escaping
    // it must not take the process down with std::terminate on a worker.
    try {
        st->body();
    } catch (...) {
    }
    st->body = nullptr;  // drop captured references on this thread
    st->finished.store(true);
    st->done.set();
    return nullptr;
}

}  // namespace

Thread::~Thread() { detach(); }

bool Thread::start(std::function<void()> body, size_t stackSize) {
    if ((state_ && state_->joinable) || !body) return false;
    auto st = std::make_shared<State>();
    st->body = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    size_t size = (stackSize < kMinThreadStack ? kMinThreadStack : stackSize) + kStackHeadroom;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) size = (size + size_t(page) - 1) / size_t(page) * size_t(page);
    pthread_attr_setstacksize(&attr, size);
    // The state is in place before the thread runs, so a body that reaches
    // this object (stopRequested, isCurrent) sees it.
    st->joinable = true;
    state_ = st;
    auto* holder = new std::shared_ptr<State>(st);
    int rc = pthread_create(&st->handle, &attr, threadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        state_.reset();
        return false;
    }
    return true;
}

bool Thread::join(uint32_t ms) {
    if (!state_ || !state_->joinable) return true;
    if (isCurrent()) return false;
    if (!state_->done.wait(ms)) return false;
    if (state_->joinable) {
        pthread_join(state_->handle, nullptr);
        state_->joinable = false;
    }
    return true;
}

void Thread::detach() {
    if (!state_) return;
    if (state_->joinable) {
        pthread_detach(state_->handle);
        state_->joinable = false;
    }
    state_.reset();
}

void Thread::requestStop() {
    if (state_) state_->stop.store(true);
}

bool Thread::stopRequested() const { return state_ && state_->stop.load(); }

bool Thread::stopRequestedHere() { return t_current && t_current->stop.load(); }

bool Thread::isFinished() const { return state_ && state_->finished.load(); }

bool Thread::isCurrent() const { return state_ && state_->id.load() == currentId(); }

uint64_t Thread::currentId() { return uint64_t(syscall(SYS_gettid)); }

}  // namespace platform
