#include "support/deadlines.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "support/log.h"

namespace tovalib {

struct MDeadlines::State {
    struct Entry {
        Clock::time_point when;
        std::function<void()> fn;
    };
    std::mutex m;
    std::condition_variable changed;  // a new entry, for the thread
    std::condition_variable ran;      // a call returned, for remove()
    std::map<uint64_t, Entry> entries;
    uint64_t next = 1;
    uint64_t running = 0;
    bool started = false;
    std::thread::id thread;
};

MDeadlines& MDeadlines::instance() {
    // Never destroyed: its thread sleeps on it until the process ends.
    static MDeadlines* deadlines = new MDeadlines;
    return *deadlines;
}

MDeadlines::MDeadlines() : s_(new State) {}

uint64_t MDeadlines::add(Clock::time_point when, std::function<void()> fn) {
    State* s = s_;
    std::lock_guard<std::mutex> g(s->m);
    if (!s->started) {
        std::thread t([this] { run(); });
        s->thread = t.get_id();
        t.detach();
        s->started = true;
    }
    const uint64_t id = s->next++;
    s->entries.emplace(id, State::Entry{when, std::move(fn)});
    s->changed.notify_one();
    return id;
}

void MDeadlines::remove(uint64_t id) {
    State* s = s_;
    std::unique_lock<std::mutex> l(s->m);
    s->entries.erase(id);
    if (std::this_thread::get_id() != s->thread) s->ran.wait(l, [&] { return s->running != id; });
}

void MDeadlines::run() {
    State* s = s_;
    std::unique_lock<std::mutex> l(s->m);
    for (;;) {
        if (s->entries.empty()) {
            s->changed.wait(l);
            continue;
        }
        // Few calls wait at once (one a running page load): a look at each
        // is cheaper than keeping them in order.
        auto first = s->entries.begin();
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
            if (it->second.when < first->second.when) first = it;
        if (const Clock::time_point when = first->second.when; Clock::now() < when) {
            s->changed.wait_until(l, when);  // the entry may go while it waits
            continue;
        }
        std::function<void()> fn = std::move(first->second.fn);
        s->running = first->first;
        s->entries.erase(first);
        l.unlock();
        try {
            fn();
        } catch (...) {
            MLog::instance()->printf(u"[MDeadlines] a call ended by an exception\n");
        }
        fn = nullptr;  // what it holds goes before remove() may return
        l.lock();
        s->running = 0;
        s->ran.notify_all();
    }
}

}  // namespace tovalib
