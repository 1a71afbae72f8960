// Tool commands on their own: what the pre-reader posts (5919) is freed by
// the handler together with the page reference it carries, whether or not a
// window still shows that page.
#include <gtest/gtest.h>

#include "document/resource_request.h"
#include "layout/zv_page.h"
#include "render/image.h"
#include "shell/command_ids.h"
#include "shell/tool_handler.h"

TEST(ToolCommands, APreReadNoticeIsFreedWithItsPageReference) {
    const int before = MZVPage::livePages();
    auto* page = new MZVPage(RECT{0, 0, 240, 320});
    page->addRef();  // the notice's
    MToolCommandHandler tools;
    const CString url(u"http://127.0.0.1/next.xhtml");
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, intptr_t(new MPreReadNotice{page, url, 1}), nullptr), 1);
    EXPECT_EQ(MZVPage::livePages(), before + 1);
    page->release();
    EXPECT_EQ(MZVPage::livePages(), before);
    // No record, or one without a page: nothing to do.
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, 0, nullptr), 1);
    EXPECT_EQ(tools.handleCommand(cmd::kPreReadDone, intptr_t(new MPreReadNotice{nullptr, url, 1}), nullptr), 1);
}
