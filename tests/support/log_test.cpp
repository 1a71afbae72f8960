// The debug log reads out exactly as a newest-first text cut at 32768 to
// 16384 characters would, and the 8-bit formatting never cuts silently.
#include "support/log.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The log as a plain newest-first string: the reference model.
struct NaiveLog {
    std::u16string text;
    void append(const std::u16string& s) {
        text.insert(0, s);
        if (text.size() > size_t(MLog::kLimit)) text.resize(size_t(MLog::kKeep));
    }
};

}  // namespace

TEST(MLog, NewestFirstAndCutLikeTheReference) {
    MLog log;
    log.append(CString(u"a"));
    log.append(CString(u"b"));
    EXPECT_EQ(log.text(), u"ba");

    MLog big;
    std::u16string forty(40000, u'x');
    for (size_t i = 0; i < forty.size(); ++i) forty[i] = char16_t(u'a' + i % 26);
    big.append(forty);
    EXPECT_EQ(big.text().str(), forty.substr(0, 16384));

    // Two writes, the second one long: the newest-first text is cut once
    // it passes 32768, so only the second write's start is left.
    struct Pair {
        int first, second;
        size_t left;
    } pairs[] = {{100, 40000, 16384}, {16384, 32769, 16384}, {0, 32769, 16384},
                 {100, 32768, 16384}, {20000, 20000, 16384}, {100, 32668, 32768}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.first << " then " << p.second);
        MLog two;
        std::u16string older(size_t(p.first), u'o'), newer(size_t(p.second), u'n');
        for (size_t i = 0; i < newer.size(); ++i) newer[i] = char16_t(u'a' + i % 26);
        two.append(older);
        two.append(newer);
        EXPECT_EQ(two.length(), int(p.left));
        EXPECT_EQ(two.text().str(), (newer + older).substr(0, p.left));
    }

    // Random line lengths, with cuts landing inside lines and single writes
    // of every size class around the limits.
    std::mt19937 rng(7);
    MLog log2;
    NaiveLog ref;
    const int sizes[] = {0, 1, 17, 300, 4000, 16383, 16384, 16385, 32767, 32768, 32769, 40000};
    for (int step = 0; step < 400; ++step) {
        int n = step % 10 == 9 ? sizes[rng() % 12] : int(rng() % 700);
        std::u16string s(size_t(n), u' ');
        for (auto& c : s) c = char16_t(u'A' + rng() % 50);
        log2.append(s);
        ref.append(s);
        ASSERT_EQ(log2.length(), int(ref.text.size())) << "step " << step;
        if (step % 37 == 0 || n > 16000) {
            ASSERT_EQ(log2.text().str(), ref.text) << "step " << step;
        }
    }
    EXPECT_EQ(log2.text().str(), ref.text);
}

TEST(MLog, PrintfFormatsWithWideStrings) {
    MLog log;
    log.printf(u"new wap session[%s]\n", CString(u"s1"));
    log.printf(u"[MFont::getCharWidth] [%c][%d]error[%d]\n", char16_t(u'\u4e2d'), 3, -1);
    EXPECT_EQ(log.text(), CString(u"[MFont::getCharWidth] [\u4e2d][3]error[-1]\nnew wap session[s1]\n"));
}

TEST(MLog, ConcurrentWritersLoseNothing) {
    MLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) log.printf(u"%d", t);
        });
    for (auto& th : threads) th.join();
    CString text = log.text();
    ASSERT_EQ(text.GetLength(), 2000);
    int counts[4] = {};
    for (char16_t c : text.view()) ++counts[c - u'0'];
    for (int c : counts) EXPECT_EQ(c, 500);
}

TEST(FormatChars, FailsWhenTheTerminatorDoesNotFit) {
    char buf[8];
    EXPECT_THROW(formatChars(buf, 5, "%d%s", 12, "abc"), std::invalid_argument);
    EXPECT_EQ(formatChars(buf, 6, "%d%s", 12, "abc"), 5);
    EXPECT_STREQ(buf, "12abc");
    // No fixed 1024-byte ceiling: long output is kept whole when it fits.
    std::vector<char> big(3000);
    std::string arg(2000, 'q');
    EXPECT_EQ(formatChars(big.data(), 3000, "[%s]", arg), 2002);
    EXPECT_EQ(std::string(big.data()), "[" + arg + "]");
}

TEST(FormatChars, AppendFormatKeepsLongRequestText) {
    CStringA head("GET ");
    std::string url = "/" + std::string(5000, 'u');
    CStringA_appendFormat(head, "%s HTTP/1.1\r\n", url);
    EXPECT_EQ(head.GetLength(), 4 + 5001 + 11);
    EXPECT_TRUE(head.view().ends_with("HTTP/1.1\r\n"));
}
