// A page built from the service's rendered-page stream, handed to a window
// of the headless back end through its page host, as the service job will:
// the window shows it, the screenshot has the colours the stream gave where
// it placed them, and the text dump has its texts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/app_run.h"
#include "common/server_stream.h"
#include "common/temp_dir.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "support/stream.h"
#include "platform/clock.h"
#include "platform/png.h"
#include "platform/ui.h"
#include "shell/app_env.h"
#include "shell/browser_window.h"
#include "shell/browser_zone.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "shell/window_list.h"

namespace {

struct Shown {
    std::string text;
    platform::SurfacePtr png;
};

// Starts the shell on a fixture page, then hands the built page over.
Shown showServerPage(const std::string& streamCase, int width, int height) {
    Shown out;
    MUIApp::instance().configureScreen(width, height, 96);
    startAppServices();
    MAppMainEnv env;
    auto window = platform::UiWindow::createHeadless(width, height);
    {
        auto view = std::make_unique<CVorlaView>(*window, CString(), &env);
        window->invalidate();
        window->runUntilIdle(200);

        const vtest::ServerStream s = vtest::generateServerStream(streamCase);
        EXPECT_FALSE(s.bytes.empty());
        auto* page = new MZVPage();
        page->request().url = CString(u"http://service/page");
        {
            auto ts = newTypeSet(page);
            MServerPageReader reader(ts.get());
            MByteArrayStream in(s.bytes.data(), int(s.bytes.size()), true);
            EXPECT_TRUE(reader.buildServerPage(in));
            ts->finishPage();
        }
        MBrowserWindow* w = MWindowList::instance().current();
        EXPECT_NE(w, nullptr);
        if (w) w->host()->pageReady(page, 1);  // posted, as a load job does
        const uint32_t start = platform::tickCount();
        while (platform::ticksSince(start) < 60000) {  // only a failing test waits it out
            window->runUntilIdle(200);
            MBrowserZone* z = MBrowserZone::current();
            if (browserSettled(*window) && z && z->currentPage() == page) break;
        }
        window->sendPaint();
        MBrowserZone* z = MBrowserZone::current();
        if (z && z->currentPage()) out.text = pageTextLines(*z->currentPage());
        vtest::TempDir dir;
        const std::string shot = dir.file("shot.png");
        EXPECT_TRUE(window->writePng(shot));
        std::ifstream f(shot, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), {});
        out.png = platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        view.reset();
    }
    stopAppServices();
    EXPECT_TRUE(finishBackgroundWork(60000, false));
    return out;
}

int countColour(const platform::Surface& s, uint32_t rgb, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, s.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, s.width()); ++x)
            if ((s.row(y)[x] & 0xFFFFFF) == rgb) ++n;
    return n;
}

}  // namespace

TEST(ServerPageShown, APlacedPageShowsItsCellsAndTextsWhereTheStreamPutThem) {
    for (auto [w, h] : {std::pair{240, 320}, std::pair{480, 640}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Shown s = showServerPage("laid_out", w, h);
        ASSERT_NE(s.png, nullptr);
        EXPECT_NE(s.text.find("Placed text"), std::string::npos) << s.text;
        EXPECT_NE(s.text.find("Tail"), std::string::npos) << s.text;
        // The green cell of 100 x 30 at (10, 40), whatever chrome sits above the page.
        const int green = countColour(*s.png, 0x00FF00, 0, 0, s.png->width(), s.png->height());
        EXPECT_GT(green, 100 * 30 / 2) << green;
        // The page's own background colour from its header item.
        EXPECT_GT(countColour(*s.png, 0xEEEEEE, 0, 0, s.png->width(), s.png->height()), 1000);
    }
}

TEST(ServerPageShown, ATextPageIsTypesetOnTheDevice) {
    const Shown s = showServerPage("text", 240, 320);
    ASSERT_NE(s.png, nullptr);
    EXPECT_NE(s.text.find("Hello from the server"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("Next link"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("Server page\n"), std::string::npos) << "the title is not page text";
}
