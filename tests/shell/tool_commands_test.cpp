// Tool commands on their own: what the pre-reader posts (5919) is freed by
// the handler together with the page reference it carries, whether or not a
// window still shows that page; the phrase rows of the menus.
#include <gtest/gtest.h>

#include "document/resource_request.h"
#include "layout/zv_page.h"
#include "render/image.h"
#include "platform/command_ids.h"
#include "shell/menus.h"
#include "shell/tool_handler.h"
#include "recording_host.h"

TEST(ToolCommands, APreReadNoticeIsFreedWithItsPageReference) {
    const int before = MZVPage::livePages();
    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    page->addRef();  // the notice's
    MPageTools tools;
    const CString url(u"http://127.0.0.1/next.xhtml");
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, intptr_t(new MPreReadNotice{page, url, 1}), nullptr), 1);
    EXPECT_EQ(MZVPage::livePages(), before + 1);
    page->release();
    EXPECT_EQ(MZVPage::livePages(), before);
    // No record, or one without a page: nothing to do.
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, 0, nullptr), 1);
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, intptr_t(new MPreReadNotice{nullptr, url, 1}), nullptr), 1);
}

// A phrase's menu row: one line, its '.' a full-width stop, and past a
// display width of 12 (a character from 256 on counts 2) the characters
// before that point and three full-width stops.
TEST(ToolCommands, APhraseCaptionIsOneLineCutAtItsDisplayWidth) {
    const struct {
        const char16_t* phrase;
        const char16_t* caption;
    } cases[] = {
        {u"", u""},
        {u"twelve chars", u"twelve chars"},
        {u"thirteen char", u"thirteen cha\uFF0E\uFF0E\uFF0E"},
        {u"a.b\r\nc", u"a\uFF0Eb  c"},
        {u"\u4F60\u597D\u4F60\u597D\u4F60\u597D", u"\u4F60\u597D\u4F60\u597D\u4F60\u597D"},
        {u"\u4F60\u597D\u4F60\u597D\u4F60\u597D\u4F60", u"\u4F60\u597D\u4F60\u597D\u4F60\u597D\uFF0E\uFF0E\uFF0E"},
        {u"abcdefghijk\u4F60", u"abcdefghijk\uFF0E\uFF0E\uFF0E"},
    };
    for (const auto& c : cases) EXPECT_EQ(phraseCaption(CString(c.phrase)), CString(c.caption)) << CString(c.phrase);
}

// 5660 turns pen selection over through its own command (1575), then has
// the page rebuild its bar.
TEST(ToolCommands, TheBarReloadTogglesPenSelectionFirst) {
    MSettingTools tools;
    RecordingHost host;
    EXPECT_EQ(tools.handleCommand(5660, 0, &host), 1);
    EXPECT_EQ(host.commands, std::vector<int>{1575});
    EXPECT_EQ(host.opened, std::vector<std::string>{"ext:script:reloadtoolbar"});
}
