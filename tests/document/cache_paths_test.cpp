// The cache and temp folders in a temporary profile, and the URL test.
#include "document/cache_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/files.h"

namespace fs = std::filesystem;

// Points the profile at a temporary directory and compares the backslash paths the folder
// functions return with what lies under root/ on the host disk. The profile and the leftover files
// must be in place before the first tempDirectory() call, which is the one expected to clear the
// folder. A separate table checks which addresses count as secure or WAP.
TEST(CachePathsTest, FoldersLiveInTheProfileAndTheTempFolderStartsEmpty) {
    // One test: both folders are made once per process.
    vtest::TempDir tmp;
    platform::setProfileFolder(tmp.path());
    const std::string temp = tmp.path() + "/root/Program Files/vorla/temp/";
    fs::create_directories(temp + "keep");
    std::ofstream(temp + "left.tmp") << "x";
    std::ofstream(temp + "noext") << "x";
    std::ofstream(tmp.path() + "/root/Program Files/vorla/beside.txt") << "x";

    EXPECT_EQ(tempDirectory(), CString(u"\\Program Files\\vorla\\temp\\"));
    // The files may vanish only after tempDirectory() has returned, hence the polling. Only loose
    // files inside temp go; the subfolder and the file beside temp stay.
    ASSERT_TRUE(vtest::waitFor([&] { return !fs::exists(temp + "left.tmp") && !fs::exists(temp + "noext"); }));
    EXPECT_TRUE(fs::is_directory(temp + "keep"));
    EXPECT_TRUE(fs::exists(tmp.path() + "/root/Program Files/vorla/beside.txt"));

    EXPECT_EQ(cacheDirectory(), CString(u"\\Program Files\\vorla\\Cache\\"));
    EXPECT_TRUE(fs::is_directory(tmp.path() + "/root/Program Files/vorla/Cache"));

    CString a = uniqueTempName(), b = uniqueTempName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.StartsWith(u"\\Program Files\\vorla\\temp\\"));
    EXPECT_EQ(a.GetLength(), tempDirectory().GetLength() + 8);
}

TEST(CachePathsTest, SecureOrWapUrls) {
    // Letter case is ignored and "wap" counts in host or path, but "https:/" with one slash does
    // not.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"https://a.cn/", true},     {u"HTTPS://A.CN/", true}, {u"http://wap.a.cn/", true},
        {u"http://a.cn/Wap/x", true}, {u"http://a.cn/", false}, {u"https:/a.cn", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(isSecureOrWapUrl(url), want) << CString(url);
}
