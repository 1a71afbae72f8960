// Searches: the words' percent-encoding against Python's urllib.parse.quote
// over a table of UTF-8 texts, placed into a template as plain text; the
// search page's engines from the deployment configuration, and engine
// numbers from addresses outside the list.
#include <gtest/gtest.h>

#include <filesystem>
#include "common/regex.h"
#include <string>
#include <vector>

#include "common/command_output.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "render/font.h"
#include "shell/app_context.h"
#include "shell/app_env.h"
#include "shell/deployment.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "pages/search_page.h"
#include "shell/recording_host.h"
#include "support/records.h"
#include "support/text_codec.h"

namespace {

// Python's encoding of the UTF-8 bytes: every byte but letters, digits and
// . - _ * as "%xx" in lower case ('~' too, which Python keeps).
std::string pyEncode(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return vtest::commandOutput(
        "python3 -c 'import sys,urllib.parse,re; s=bytes.fromhex(sys.argv[1]).decode(\"utf-8\"); "
        "q=urllib.parse.quote(s.encode(\"utf-8\"), safe=\"*\").replace(\"~\", \"%7E\"); "
        "print(re.sub(\"%[0-9A-F]{2}\", lambda m: m.group(0).lower(), q))' " +
        hex);
}

struct Search : ::testing::Test {
    vtest::TempDir temp{"vorla-search"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override {
        std::filesystem::create_directories(temp.path() + "/root");
        ASSERT_TRUE(profile.open());
    }
    void TearDown() override { MDeployment::instance().parse(""); }
};

}  // namespace

TEST_F(Search, WordsArePercentEncodedAsPythonDoesAndReplaceTheFirstPercentSLiterally) {
    const std::vector<std::string> texts = {
        "a b",
        "abcXYZ019",
        ".-_*",
        "~!'()",
        "%s %d %n %%",
        "a+b=c&d",
        "/?#[]@:;,$",
        "\xe4\xb8\xad\xe6\x96\x87",
        "caf\xc3\xa9",
        "\xf0\x9d\x84\x9e clef",
        "\"quoted\" <tag>",
        "tab\there",
    };
    // Other '%' of the template, and a second "%s", stay as they are.
    const CString pattern = u"http://e.test/s?q=%s&p=100%25&f=%d&again=%s";
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        const std::string encoded = urlEncode(CString::fromUtf8(t).view()).toUtf8();
        EXPECT_EQ(encoded, pyEncode(t));
        EXPECT_EQ(MAppContext::fillTemplate(pattern, CString::fromUtf8(encoded)).toUtf8(),
                  "http://e.test/s?q=" + encoded + "&p=100%25&f=%d&again=%s");
    }
    EXPECT_EQ(MAppContext::fillTemplate(u"http://e.test/fixed", u"x").toUtf8(), "http://e.test/fixed");
    EXPECT_EQ(MAppContext::fillTemplate(CString(), u"x").toUtf8(), "");
}

TEST_F(Search, ThePageTakesConfiguredEnginesAndIgnoresNumbersOutsideTheList) {
    MDeployment::instance().parse(
        "# engines\nsearch-engine = Alpha|http://a.test/?q=%s\nsearch-engine=Beta|http://b.test/%s\n"
        "search-engine = broken\nsearch-engine = |http://noname/%s\n");
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:search:?cdkey=none", &host), 1);
    ASSERT_EQ(host.pages.size(), 1u);
    auto* page = dynamic_cast<MSearchPage*>(host.pages[0]->getScriptAction());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->engines().size(), 2u);
    EXPECT_EQ(page->engines()[1].name, u"Beta");
    for (const auto& [url, selected] : std::vector<std::pair<const char16_t*, int>>{
             {u"ext:script:SearchEngineChange:1", 1},
             {u"ext:script:SearchEngineChange:7", 1},
             {u"ext:script:SearchEngineChange:-1", 1},
             {u"ext:script:SearchEngineChange:x", 0},  // not a number: 0, an engine of the list
             {u"ext:script:SearchEngineChange:99999999999999", 0},
         }) {
        SCOPED_TRACE(CString(url).toUtf8());
        EXPECT_EQ(page->doAction(url, &host), 1);
        EXPECT_EQ(page->selected(), selected);
    }
    // A search with "cdkey" fills the chosen engine's template.
    host.pages[0]->setControlValue(u"txt", u"a b");
    page->doAction(u"ext:script:SearchEngineChange:1", &host);
    EXPECT_EQ(page->doAction(u"ext:script:ok", &host), 1);
    EXPECT_EQ(host.opened, (std::vector<std::string>{"http://b.test/a%20b"}));

    // Without any engine the page says so.
    MDeployment::instance().parse("");
    RecordingHost empty;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:search", &empty), 1);
    const std::string text = pageTextLines(*empty.pages[0]);
    EXPECT_NE(text.find("No search engine is configured"), std::string::npos) << text;
}

// The font signature with fixed-width test fonts (every narrow character 7
// wide, every full-width one 13): five (full-width, "i") pairs, then 1 for
// a monospaced font. A real, proportional face ends in 0.
TEST(FontSignature, FiveWidthPairsThenWhetherTheFontIsMonospaced) {
    MFontCache::setFixedMetrics(7, 13);
    EXPECT_EQ(MAppContext::fontMetricSignature(MFontCache::getFont(16, 0)).toUtf8(), "1,13,7,13,7,13,7,13,7,13,7,1");
    MFontCache::setFixedMetrics(0, 0);
    EXPECT_EQ(MAppContext::fontMetricSignature(nullptr).toUtf8(), "");
    const std::string real = MAppContext::fontMetricSignature(MFontCache::getFont(16, 0)).toUtf8();
    EXPECT_TRUE(std::regex_match(real, std::regex("1(,[1-9][0-9]*){10},0"))) << real;
}
