// Pausing a download whose size the server never told, in the real program
// driven by its scripted input against the scripted peer: the list asks
// first, since such a download starts over when resumed.
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/regex.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"

namespace {

// The text with every run of blanks and line ends made one blank.
std::string flattened(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

}  // namespace

// The peer answers the file whole (200, no ranges), slowly. The row's menu
// "Pause" asks; the box closed, the download runs on; asked again and
// answered OK, it pauses.
TEST(DownloadPauseE2E, PausingADownloadOfUnknownSizeAsksFirst) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned(
        "unsized.xhtml",
        vtest::xhtmlPage("Files",
                         "<p><a href=\"/dl?len=4000000&amp;norange=1&amp;rate=100000&amp;name=unsized.bin\">"
                         "Get the file</a></p>"));
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    // Follow the link (the download window comes forward with the list);
    // the row's menu (select key): "Pause".
    const std::string pause = "key Enter\nkey Down\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/unsized.xhtml"),
                                          "key Down\nkey Enter\nwait 1000\nkey Down\n" + pause +
                                              "dump-text asked.txt\nkey Escape\nwait 300\ndump-text kept.txt\n" +
                                              pause + "key Enter\nwait 300\ndump-text paused.txt\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string asked = vtest::readFile(r.file("asked.txt"));
    EXPECT_NE(flattened(asked).find("Tips The document does not support HTTP, suspension will be re-downloaded, "
                                    "whether or not to continue?"),
              std::string::npos)
        << asked;
    const std::string kept = vtest::readFile(r.file("kept.txt"));
    EXPECT_TRUE(std::regex_search(kept, std::regex("unsized\\.bin [0-9]+\\.[0-9]{2}K/s"))) << kept;
    const std::string paused = vtest::readFile(r.file("paused.txt"));
    EXPECT_TRUE(std::regex_search(paused, std::regex("unsized\\.bin Paused"))) << paused;
}
