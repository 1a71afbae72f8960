// Profile files: a JAD descriptor read with ":" (an IPv6 address in a value
// must not become a section), section lookups, guarded values with their
// check byte, damaged and over-long input, and saving.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "support/profile_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

std::string tempPath(const char* name) {
    return testing::TempDir() + "profile_" + std::to_string(getpid()) + "_" + name;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(ProfileFile, ReadsJadDescriptor) {
    ProfileFile jad(std::string(VORLA_FIXTURES) + "/streams/game.jad", ":");
    EXPECT_EQ(jad.getString(nullptr, "MIDlet-Jar-URL", ""), " http://[::1]:8080/game.jar");
    EXPECT_EQ(jad.getString(nullptr, "midlet-jar-size", ""), " 1024");
    EXPECT_EQ(jad.getString(nullptr, "MIDlet-Vendor", ""), " V [beta]");  // last line, no line feed
    EXPECT_EQ(jad.getString(nullptr, "MIDlet-Icon", "none"), "none");
    EXPECT_EQ(jad.getString(nullptr, "MIDlet", ""), " Game");  // prefix match, first line wins
}

TEST(ProfileFile, SectionsAndPlainLines) {
    std::string path = tempPath("plain.ini");
    std::string text = "top=1\nno separator here\n  [net]  trailing\nproxy=10.0.0.1\n[ui]\nproxy=other\nkey=a[b]c\n";
    writeFile(path, text);
    ProfileFile p(path, "=");
    EXPECT_EQ(p.getString("net", "proxy", ""), "10.0.0.1");
    EXPECT_EQ(p.getString("UI", "proxy", ""), "other");
    EXPECT_EQ(p.getString("ui", "top", "x"), "x");  // keys before the section are not searched
    EXPECT_EQ(p.getString("ui", "key", ""), "a[b]c");
    EXPECT_EQ(p.getString("missing", "top", "d"), "d");
    EXPECT_EQ(p.getString(nullptr, "no", "d"), "d");  // a line without separator has no key
    std::string out;
    ASSERT_NE(p.find(nullptr, "top", &out), nullptr);
    EXPECT_EQ(out, "1");

    // Saving writes the lines back; a line without separator comes back empty.
    EXPECT_FALSE(p.write(false));  // unforced: every second call
    EXPECT_TRUE(p.write(false));
    EXPECT_EQ(readFile(path), "top=1\n\n[net]\nproxy=10.0.0.1\n[ui]\nproxy=other\nkey=a[b]c\n");
}

std::string guarded(const std::string& key, const std::string& value, int checkOverride = -1) {
    uint8_t x = 0;
    for (char c : value) x ^= uint8_t(c);
    if (x == 10) x = 11;
    std::string s = key + ":";
    s += char(value.size() & 0xFF);
    s += char((value.size() >> 8) & 0xFF);
    s += char((value.size() >> 16) & 0xFF);
    return s + value + char(checkOverride >= 0 ? checkOverride : x) + "u\n";
}

TEST(ProfileFile, GuardedValues) {
    std::string path = tempPath("guarded.dat");
    std::string tenXor("\x0f\x05", 2);  // XORs to 10: stored as 11
    std::string content = guarded("a", "line\nbreak[x]") + guarded("b", tenXor) + guarded("c", "");
    EXPECT_EQ(uint8_t(content[content.find("b:") + 7]), 11);
    writeFile(path, content);
    {
        ProfileFile g(path, ":", true);
        EXPECT_EQ(g.getString(nullptr, "a", ""), "line\nbreak[x]");
        EXPECT_EQ(g.getString(nullptr, "b", ""), tenXor);
        ASSERT_NE(g.find(nullptr, "c"), nullptr);
        g.markDirty();
    }  // saved on destruction, byte for byte
    EXPECT_EQ(readFile(path), content);

    struct Case {
        const char* name;
        std::string bytes;
        int lines;  // lines loaded before the load stopped
    } cases[] = {
        {"bad check", guarded("a", "1") + guarded("b", "2", 0x55) + guarded("c", "3"), 2},
        {"no end mark",
         guarded("a", "1") + std::string("b:\x01\x00\x00"
                                         "2"
                                         "2",
                                         7),
         2},
        {"length past the end",
         std::string("a:\xff\xff\x00"
                     "abc",
                     8),
         1},
        {"cut length", std::string("a:\x01", 3), 1},
        {"too long", guarded("a", "1") + guarded("b", std::string(20480, 'v')), 1},
    };
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        ProfileFile g(path, ":", true);
        EXPECT_EQ(int(g.lines().size()), c.lines) << c.name;
        EXPECT_EQ(g.getString(nullptr, "a", "?"),
                  c.name == std::string("length past the end") || c.name == std::string("cut length") ? "" : "1")
            << c.name;
    }
}

TEST(ProfileFile, RefusesOversizeFilesAndKeepsUnsavedState) {
    std::string path = tempPath("big.jad");
    writeFile(path, "MIDlet-Jar-URL: x\n" + std::string(ProfileFile::kMaxFileSize, '#'));
    ProfileFile big(path, ":");
    EXPECT_TRUE(big.lines().empty());
    EXPECT_EQ(big.getString(nullptr, "MIDlet-Jar-URL", "none"), "none");

    ProfileFile missing(tempPath("nowhere/x.ini"), "=");
    missing.markDirty();
    EXPECT_FALSE(missing.write(true));
    EXPECT_TRUE(missing.isDirty());  // a failed save is not forgotten
    std::remove(path.c_str());
}

}  // namespace
