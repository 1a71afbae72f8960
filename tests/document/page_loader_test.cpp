/*
 * Checks that a string reader hands out UTF-16 units and then -1, and that a page loader keeps an
 * early cancel and closes its source once.
 */
#include "document/page_loader.h"

#include <gtest/gtest.h>

#include "support/stream.h"

namespace {

TEST(StringReader, ReadsUnitsThenEndAndStopsAtTerminatorWhenLengthNegative) {
    CString empty;
    MStringReader none(empty);
    EXPECT_EQ(none.read(), -1);
    EXPECT_EQ(none.read(), -1);

    // The character beyond U+FFFF comes back as its two surrogates, so three characters give four
    // reads.
    CString text(u"a\u4F60\xD83D\xDE00");
    MStringReader r(text);
    std::vector<int> got;
    for (int c; (c = r.read()) >= 0;) got.push_back(c);
    EXPECT_EQ(got, (std::vector<int>{'a', 0x4F60, 0xD83D, 0xDE00}));

    // Length -1 ends the text at the first zero unit: length 2, with "cd" never read.
    const char16_t raw[] = u"ab\0cd";
    MStringReader z(raw, -1);
    EXPECT_EQ(z.length(), 2);
    // Moving back reads again (the style sheet parser relies on it).
    z.read();
    z.read();
    z.setPosition(1);
    EXPECT_EQ(z.read(), 'b');
    EXPECT_EQ(z.read(), -1);
}

struct CountingStream : MInputStream {
    int closes = 0;
    int read(uint8_t*, int) override { return kStreamEnd; }
    void close() override { ++closes; }
};

struct ProbeLoader : IPageLoader {
    using IPageLoader::closeSource;
};

TEST(PageLoader, CancelBeforeLoadFailsItAndClosingWithoutSourceIsHarmless) {
    LoadResponse response;
    EXPECT_EQ(response.status, -1);
    ProbeLoader loader;
    // The cancel outlasts the call: the later load returns false, yet still records the response.
    loader.cancel();
    EXPECT_FALSE(loader.load(&response, nullptr, nullptr, nullptr));
    EXPECT_EQ(loader.response(), &response);
    loader.closeSource();  // a stored page loads with no source

    CountingStream stream;
    ProbeLoader second;
    EXPECT_TRUE(second.load(&response, &stream, nullptr, nullptr));
    // Load and closeSource together must close the stream exactly once.
    second.closeSource();
    EXPECT_EQ(stream.closes, 1);
}

}  // namespace
