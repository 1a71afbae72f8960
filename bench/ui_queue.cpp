// A cross-thread send through the UI queue (what a load thread pays for each
// command it sends), with the UI loop idle and with it busy serving a stream
// of posts, against the reference: a bare mutex and condition-variable
// hand-off to a waiting thread, the least any blocking send can cost.
// Prints the medians and the ratio UI send / hand-off.
#include <benchmark/benchmark.h>

#include "bench/bench_util.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/ui.h"

namespace {

// Both send benchmarks run a headless window's loop on a thread of its own and feed each reply
// into the next request. The hand-off benchmark does the same with one mutex and condition
// variable, and main looks up the medians by benchmark name to divide them.
constexpr uint32_t kPing = platform::WM_USER + 1;
constexpr uint32_t kBusy = platform::WM_USER + 2;

void sendRoundTrip(benchmark::State& state, bool busy) {
    std::unique_ptr<platform::UiWindow> w;
    std::atomic<bool> ready{false}, stop{false};
    std::thread ui([&] {
        // The window is created on the thread that runs its loop. Setting ready after the handler
        // is installed keeps the spinning thread from touching w too early.
        w = platform::UiWindow::createHeadless(8, 8);
        w->setHandler([](uint32_t msg, intptr_t wp, intptr_t) -> intptr_t { return msg == kPing ? wp + 1 : 0; });
        ready = true;
        w->run();
    });
    while (!ready) std::this_thread::yield();
    std::thread poster;
    if (busy)
        poster = std::thread([&] {
            while (!stop) {
                w->post(kBusy);
                std::this_thread::yield();
            }
        });
    intptr_t v = 0;
    // Each answer is the next request, so v counts round trips: 0, 1, 2 and so on.
    for (auto _ : state) v = w->send(kPing, v);
    benchmark::DoNotOptimize(v);
    stop = true;
    // The poster is joined before quit, so it no longer uses w when the loop ends.
    if (poster.joinable()) poster.join();
    w->quit(0);
    ui.join();
}

void BM_UiSend(benchmark::State& state) { sendRoundTrip(state, false); }
void BM_UiSendBusy(benchmark::State& state) { sendRoundTrip(state, true); }

void BM_CondVarHandOff(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    intptr_t request = 0, answer = 0;
    bool pending = false, done = false, stop = false;
    std::thread server([&] {
        std::unique_lock<std::mutex> g(m);
        while (true) {
            // The predicate also catches a request made before this thread first waits, when the
            // notify would have found nobody.
            cv.wait(g, [&] { return pending || stop; });
            if (stop) return;
            answer = request + 1;
            pending = false;
            done = true;
            cv.notify_all();
        }
    });
    intptr_t v = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> g(m);
        request = v;
        pending = true;
        // Without this reset the wait below would return at once with the previous answer.
        done = false;
        cv.notify_all();
        cv.wait(g, [&] { return done; });
        v = answer;
    }
    benchmark::DoNotOptimize(v);
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    cv.notify_all();
    server.join();
}

// Real time counts the wait for the other thread, which the caller's CPU time would miss.
BENCHMARK(BM_UiSend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_UiSendBusy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CondVarHandOff)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vbench::TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& ns = reporter.ns;
    // These names encode Repetitions(5) and UseRealTime; if the registrations change, the lookups
    // fail and no line is printed.
    const char* ref = "BM_CondVarHandOff/repeats:5/real_time_median";
    for (const char* b : {"BM_UiSend/repeats:5/real_time_median", "BM_UiSendBusy/repeats:5/real_time_median"})
        if (ns.count(b) && ns.count(ref))
            std::printf("median %s: %.2f us, hand-off %.2f us, ratio %.2fx\n", b, ns[b], ns[ref], ns[b] / ns[ref]);
    benchmark::Shutdown();
    return 0;
}
