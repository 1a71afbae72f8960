// The dictionary of shared objects: one reference of its own per value,
// given back when a value is replaced, removed or the dictionary goes, and
// handed over (not given back) when a value is taken out.
#include "support/dictionary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Counted : tovalib::MRefData {
    std::atomic<int>* freed;
    explicit Counted(std::atomic<int>* f) : freed(f) {}
    ~Counted() override { ++*freed; }
};

TEST(Dictionary, HoldsOneReferencePerValueAndGivesItBackOrHandsItOver) {
    std::atomic<int> freed{0};
    auto* a = new Counted(&freed);
    auto* b = new Counted(&freed);
    {
        MDictionary d;
        d.put(CString(u"k"), a);
        EXPECT_EQ(a->refCount(), 2);
        d.put(CString(u"k"), a);  // the same value again: still one reference
        EXPECT_EQ(a->refCount(), 2);
        d.put(CString(u"k"), b);  // replaced: a's reference is given back
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_EQ(b->refCount(), 2);
        EXPECT_EQ(d.find(CString(u"missing")), nullptr);
        tovalib::MRefData* found = d.find(CString(u"k"));
        EXPECT_EQ(found, b);
        EXPECT_EQ(b->refCount(), 3);  // the finder's
        found->release();

        tovalib::MRefData* taken = d.take(CString(u"k"));
        EXPECT_EQ(taken, b);
        EXPECT_EQ(b->refCount(), 2);  // the dictionary's, now the taker's
        EXPECT_EQ(d.size(), 0);
        EXPECT_EQ(d.take(CString(u"k")), nullptr);
        taken->release();

        d.put(CString(u"x"), a);
        d.put(CString(u"y"), b);
        d.remove(CString(u"x"));
        EXPECT_EQ(a->refCount(), 1);
        d.put(CString(u"null"), nullptr);
        EXPECT_EQ(d.find(CString(u"null")), nullptr);
    }  // the dictionary goes: b's reference with it
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(freed.load(), 0);
    a->release();
    b->release();
    EXPECT_EQ(freed.load(), 2);
}

TEST(Dictionary, PutsAndTakesFromSeveralThreadsLoseNoReference) {
    std::atomic<int> freed{0};
    constexpr int kThreads = 4, kRounds = 2000;
    {
        MDictionary d;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    auto* v = new Counted(&freed);
                    const CString key = CString::formatted(u"k%d", (i + t) % 3);
                    d.put(key, v);
                    v->release();
                    if (tovalib::MRefData* got = d.take(CString::formatted(u"k%d", i % 3))) got->release();
                }
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(freed.load(), kThreads * kRounds);  // every value freed exactly once
}

}  // namespace
