// Record files written whole: a full file system (a small tmpfs the test
// mounts, skipped where it cannot) keeps the old file, and links are never
// written through or replaced.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/record_file.h"

using platform::replaceFile;

namespace {

int modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

TEST(RecordFile, ReplacesWholeAndNeverThroughALink) {
    vtest::TempDir dir("vorla-record-file");
    const std::string file = dir.file("jar.txt");
    ASSERT_TRUE(replaceFile(file, "first\n", true));
    ASSERT_TRUE(replaceFile(file, "second\n", false, 0640));
    EXPECT_EQ(vtest::readFile(file), "second\n");
    EXPECT_EQ(modeOf(file), 0640);
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));

    // A link put where the new file goes is removed, not written through.
    const std::string victim = dir.file("victim");
    vtest::writeFile(victim, "victim");
    std::filesystem::create_symlink(victim, file + ".new");
    ASSERT_TRUE(replaceFile(file, "third\n", true));
    EXPECT_EQ(vtest::readFile(file), "third\n");
    EXPECT_EQ(vtest::readFile(victim), "victim");

    // A link or a folder in the file's place: refused, left as it is.
    const std::string linked = dir.file("linked.txt");
    std::filesystem::create_symlink(victim, linked);
    EXPECT_FALSE(replaceFile(linked, "no", true));
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(vtest::readFile(victim), "victim");
    std::filesystem::create_directories(dir.file("folder.txt"));
    EXPECT_FALSE(replaceFile(dir.file("folder.txt"), "no", true));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.txt")));
}

TEST(RecordFile, AFullFileSystemKeepsTheOldFile) {
    vtest::TempDir dir("vorla-record-full");
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): this case needs a full one";
    const std::string file = dir.file("jar.txt");
    const std::string old(3000, 'o');
    ASSERT_TRUE(replaceFile(file, old, true));
    // Filled to the last byte.
    const int fd = open(dir.file("ballast").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::vector<char> block(4096, 'x');
    for (size_t piece : {size_t(4096), size_t(1)})
        while (write(fd, block.data(), piece) == ssize_t(piece)) {
        }
    close(fd);
    // Small and large records alike: the first fits a buffer a stream
    // would hold back until its close.
    for (size_t size : {size_t(10), size_t(100000)}) {
        EXPECT_FALSE(replaceFile(file, std::string(size, 'n'), true)) << size;
        EXPECT_EQ(vtest::readFile(file), old);
        EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    }
    unlink(dir.file("ballast").c_str());
    EXPECT_TRUE(replaceFile(file, "new", true));
    EXPECT_EQ(vtest::readFile(file), "new");
    umount2(dir.path().c_str(), MNT_DETACH);
}
