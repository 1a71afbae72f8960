// A held arrow, through the real program headless: the repeat command its
// worker sends while the arrow stays down moves on the page exactly as
// pressing the arrow does (the bookmarks page's rows, compared on screen).
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "platform/command_ids.h"

TEST(KeyRepeat, TheRepeatCommandMovesAsAPressedArrowDoes) {
    const std::string repeatDown =
        "command " + std::to_string(cmd::kRepeatedKey) + " " + std::to_string(int(VK_DOWN)) + "\n";
    const auto screen = [](const std::string& moves) {
        // Menu > Bookmarks: its first row offers to add the page shown.
        const vtest::AppRun r = vtest::runApp("", vtest::menuPath(3) + moves);
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string png = vtest::readFile(r.screenshotPath());
        EXPECT_FALSE(png.empty());
        return png;
    };
    const std::string pressedTwice = screen("key Down\nkey Down\n");
    // Compared as booleans: a mismatch of two PNGs printed says nothing.
    EXPECT_TRUE(screen(repeatDown + repeatDown) == pressedTwice) << "two repeats did not land where two presses did";
    EXPECT_FALSE(screen(repeatDown) == pressedTwice) << "one repeat landed where two presses did";
}
