// On a screen (a window that is not headless) a page switch is shown frame
// by frame: the display is handed the pictures between the two pages, not
// only the last one. The display here is a stand-in back end that keeps
// what it is shown; the shell runs in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "shell/app_env.h"
#include "shell/browser_zone.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// A display: for each frame it is given, how many pixels were red and how
// many blue.
class ShownFrames : public platform::UiBackend {
public:
    struct Shown {
        int red = 0, blue = 0;
        uint32_t at = 0;  // when it was shown (ms)
    };
    bool isHeadless() const override { return false; }
    void waitEvents(uint32_t ms) override { platform::sleepMs(std::min<uint32_t>(ms, 5)); }
    void wake() override {}
    void present(const platform::Surface& frame) override {
        Shown s;
        s.at = platform::tickCount();
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const uint32_t p = frame.pixel(x, y) & 0xFFFFFF;
                s.red += p == kRed;
                s.blue += p == kBlue;
            }
        frames.push_back(s);
    }
    std::vector<Shown> frames;
};

std::string colouredPage(const char* colour) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>P</title></head>"
               "<body bgcolor=\"") +
           colour + "\"><p>Coloured</p></body></html>\n";
}

std::string shownUrl() {
    MBrowserZone* z = MBrowserZone::current();
    MZVPage* p = z ? z->currentPage() : nullptr;
    return p ? p->request().url.toUtf8() : std::string();
}

// Pumps until the window shows the address and everything is idle.
bool showsSettled(platform::UiWindow& window, const std::string& address) {
    const uint32_t start = platform::tickCount();
    while (platform::ticksSince(start) < 60000) {
        window.runUntilIdle(200);
        if (browserSettled(window) && shownUrl() == address) return true;
    }
    return false;
}

}  // namespace

// A red page, then a blue one opened in the same window: among the frames
// the display is given while the blue page slides in, some show both, and
// they come at the chosen speed: each step of the push waits an eighth of
// the setting's 120 ms (15 ms) before the next is shown.
TEST(WindowFrames, APageSwitchOnAScreenShowsTheFramesBetweenThePages) {
    vtest::TempDir dir("vorla-frames");
    vtest::writeFile(dir.file("red.xhtml"), colouredPage("#FF0000"));
    vtest::writeFile(dir.file("blue.xhtml"), colouredPage("#0000FF"));
    const std::string red = "file://" + dir.file("red.xhtml"), blue = "file://" + dir.file("blue.xhtml");
    MUIApp::instance().configureScreen(240, 320, 96);
    startAppServices();
    MAppMainEnv env;
    auto display = std::make_unique<ShownFrames>();
    ShownFrames* shown = display.get();
    platform::UiWindow window(std::move(display), 240, 320);
    {
        CVorlaView view(window, commandLineTarget(red), &env);
        window.invalidate();
        ASSERT_TRUE(showsSettled(window, red)) << shownUrl();
        ASSERT_FALSE(shown->frames.empty());
        EXPECT_GT(shown->frames.back().red, 0);
        shown->frames.clear();
        CString next = CString::fromUtf8("ext:go:local:" + blue);
        MUIApp::instance().sendCommand(cmd::kOpenInCurrent, commandArgument<cmd::kOpenInCurrent>(&next), nullptr);
        ASSERT_TRUE(showsSettled(window, blue)) << shownUrl();
        int between = 0;
        uint32_t first = 0, last = 0;
        for (const ShownFrames::Shown& s : shown->frames)
            if (s.red > 0 && s.blue > 0) {
                if (between++ == 0) first = s.at;
                last = s.at;
            }
        EXPECT_GE(between, 3) << shown->frames.size() << " frames";
        EXPECT_GE(last - first + 1, uint32_t(between - 1) * 15) << between << " frames between";  // +1: whole ms
        EXPECT_GT(shown->frames.back().blue, 0);
        EXPECT_EQ(shown->frames.back().red, 0);
    }
    stopAppServices();
    EXPECT_TRUE(finishBackgroundWork(60000, false));
}
