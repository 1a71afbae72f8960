// The program's end while the disk cache has work: a page of 24 pictures
// fills the cache past the count that asks for a tidy-up, the script waits
// until the idle tidy thread has run, and the program ends. Under
// ThreadSanitizer (`make tsan`) this is the run that showed the window going
// while the tidy thread still set its timer on it: the run must end cleanly,
// with no report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/app_run.h"

namespace fs = std::filesystem;

namespace {

TEST(ExitEndToEnd, TheProgramEndsCleanlyAfterItsCacheWasTidied) {
    VORLA_START_FIXTURE_SITE();
    // The 21st addition arms the tidy timer (5 s); the UI is idle by then,
    // so the tidy thread runs during the wait and again may be ending while
    // the program ends.
    vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("pictures.xhtml"), "wait 5300\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors.find("ThreadSanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("AddressSanitizer"), std::string::npos) << r.errors;
    EXPECT_NE(r.text.find("Twenty-four pictures"), std::string::npos) << r.text;

    // The pictures reached the cache: 24 files besides the index.
    const fs::path cache = fs::path(r.file("profile")) / "root" / "Program Files" / "vorla" / "Cache";
    ASSERT_TRUE(fs::is_directory(cache));
    int files = 0;
    for (const auto& e : fs::directory_iterator(cache))
        if (e.is_regular_file() && e.path().filename() != "index") ++files;
    EXPECT_EQ(files, 24);
    std::ifstream index(cache / "index", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    // Written at the 21st addition, it names the pictures complete by then.
    EXPECT_NE(bytes.find("/site/pic.png?n=1"), std::string::npos);

    const std::string log = vtest::fixtureSite().accessLog();
    EXPECT_NE(log.find("GET /site/pic.png?n=24"), std::string::npos);
}

}  // namespace
