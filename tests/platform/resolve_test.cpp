/*
 * Checks resolving host names to dotted IPv4 text, with an empty result for failure. Dotted input
 * comes back unchanged, and a stub lookup stands in where a slow answer is needed. The cache and
 * the lookup function are shared by the whole process, so the tests clear or restore them around
 * their use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common/wait.h"
#include "platform/clock.h"
#include "platform/resolve.h"
#include "platform/sync.h"
#include "platform/thread.h"

using namespace platform;

TEST(Resolve, DottedTextPassesThrough) {
    EXPECT_EQ(resolveIPv4(std::string_view("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(resolveIPv4(CString(u"10.1.2.3")), CString(u"10.1.2.3"));
    // Exactly four numbers up to 255 pass; a trailing blank is enough to refuse the text.
    struct Case {
        const char* text;
        bool dotted;
    } cases[] = {{"1.2.3.4", true}, {"255.255.255.255", true}, {"256.1.1.1", false},
                 {"1.2.3", false},  {"1.2.3.4.5", false},      {"a.b.c.d", false},
                 {"", false},       {"1.2.3.4 ", false},       {"01.2.3.4444", false}};
    for (const Case& c : cases) EXPECT_EQ(isDottedIPv4(c.text), c.dotted) << c.text;
    EXPECT_EQ(resolveIPv4(std::string_view("")), "");
    EXPECT_EQ(resolveIPv4(std::string(300, 'a')), "");
}

TEST(Resolve, LocalhostFromManyThreadsAtOnce) {
    // "localhost" comes from the hosts file: no traffic leaves the machine.
    clearResolveCache();
    std::vector<std::unique_ptr<Thread>> ts;
    // Sized before the threads start, so each writes its own element without a lock and nothing is
    // reallocated.
    std::vector<std::string> got(8);
    for (int i = 0; i < 8; ++i) {
        ts.push_back(std::make_unique<Thread>());
        ASSERT_TRUE(ts.back()->start([&got, i] { got[size_t(i)] = resolveIPv4(std::string_view("localhost")); }));
    }
    for (auto& t : ts) t->join();
    for (const std::string& g : got) EXPECT_EQ(g, "127.0.0.1");
    EXPECT_EQ(resolveIPv4(std::string_view("localhost")), "127.0.0.1");
}

namespace {

// Atomic because the test sets it while the lookup reads it on another thread.
std::atomic<bool> g_release{false};

// A resolver that hangs until the test lets it answer.
std::string stalledLookup(const std::string&) {
    while (!g_release.load()) sleepMs(5);
    return "192.0.2.7";
}

}  // namespace

TEST(Resolve, StalledLookupGivesUpInTimeAndAnswersLater) {
    clearResolveCache();
    g_release = false;
    setLookupFunctionForTesting(&stalledLookup);
    const uint32_t start = tickCount();
    EXPECT_EQ(resolveIPv4(std::string_view("slow.example"), 200), "");
    // Ten times the 200 ms asked for, as slack for a loaded machine.
    EXPECT_LT(ticksSince(start), 2000u);
    // The lookup finishes on its own thread and its answer is kept.
    g_release = true;
    std::string got;
    vtest::waitFor([&] { return !(got = resolveIPv4(std::string_view("slow.example"), 50)).empty(); });
    EXPECT_EQ(got, "192.0.2.7");
    // Without these two resets, later lookups in this process could get the stub or its cached
    // answer.
    setLookupFunctionForTesting(nullptr);
    clearResolveCache();
}
