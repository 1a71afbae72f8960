// A page's animated picture and the program's activation, end to end: the
// real program driven by its scripted input against the fixture site
// (nginx), the picture's frames read from the screenshots.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr int kShots = 12;

// A page holding a 40 x 40 GIF of two frames, all red then all blue, 100 ms
// each, looping; the GIF is written by Python with the LZW coder of the
// hostile pages' generator.
std::string animatedPage() {
    const std::string dir = vtest::fixtureSite().docRoot() + "/anim";
    const std::string script =
        "import os,struct,sys\n"
        "sys.path.insert(0, '" VORLA_SOURCE_DIR
        "/tests/peers')\n"
        "import hostile_pages as h\n"
        "d = sys.argv[1]\n"
        "os.makedirs(d, exist_ok=True)\n"
        "g = bytearray(b'GIF89a' + struct.pack('<HHBBB', 40, 40, 0xF7, 0, 0))\n"
        "g += b'\\xff\\x00\\x00\\x00\\x00\\xff' + bytes(3 * 254)\n"
        "g += b'\\x21\\xff\\x0bNETSCAPE2.0\\x03\\x01\\x00\\x00\\x00'\n"
        "for f in range(2):\n"
        "    g += b'\\x21\\xf9\\x04\\x00' + struct.pack('<H', 10) + b'\\x00\\x00'\n"
        "    g += b'\\x2c' + struct.pack('<HHHHB', 0, 0, 40, 40, 0) + h.lzw(bytes([f]) * 1600)\n"
        "open(os.path.join(d, 'anim.gif'), 'wb').write(g + b'\\x3b')\n"
        "open(os.path.join(d, 'anim.xhtml'), 'w').write(h.page('Anim', '<p>Moving</p>"
        "<p><img src=\"anim.gif\" width=\"40\" height=\"40\"/></p>').decode())\n";
    std::filesystem::create_directories(dir);
    vtest::writeFile(dir + "/make.py", script);
    EXPECT_EQ(vtest::commandOutput("python3 '" + dir + "/make.py' '" + dir + "' && echo ok"), "ok");
    return vtest::fixtureSite().url("/anim/anim.xhtml");
}

// kShots screenshots 150 ms apart, named prefix1.png and on.
std::string shots(const std::string& prefix) {
    std::string s;
    for (int i = 1; i <= kShots; ++i) s += "wait 150\nscreenshot " + prefix + std::to_string(i) + ".png\n";
    return s;
}

// The colours the picture's middle showed in those screenshots.
std::set<uint32_t> colours(const vtest::AppRun& r, const std::string& prefix) {
    std::set<uint32_t> seen;
    for (int i = 1; i <= kShots; ++i)
        if (platform::SurfacePtr s = r.png(prefix + std::to_string(i) + ".png"))
            seen.insert(s->pixel(22, 42) & 0xFFFFFF);
    return seen;
}

}  // namespace

// The picture runs through its frames while the program is in front, stands
// on one frame while it is in the background (the lost focus's 2566 with
// 0) and runs again once it is back in front (2566 with 1). The desktop
// sends these as the window loses and regains its focus: nothing a user
// presses in the program does, so the script sends the command.
TEST(AnimationE2E, APictureStandsStillInTheBackgroundAndRunsInFront) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(
        animatedPage(), shots("front") + "command 2566 0\n" + shots("back") + "command 2566 1\n" + shots("again"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(colours(r, "front"), (std::set<uint32_t>{kRed, kBlue}));
    EXPECT_EQ(colours(r, "back").size(), 1u);
    EXPECT_EQ(colours(r, "again"), (std::set<uint32_t>{kRed, kBlue}));
}

// With "Disable GIF animation" set the picture shows its first frame and
// stays on it.
TEST(AnimationE2E, DisabledGifAnimationKeepsThePictureOnItsFirstFrame) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "36=1");
    const vtest::AppRun r = vtest::runApp(animatedPage(), shots("shot"), opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(colours(r, "shot"), (std::set<uint32_t>{kRed}));
}
