// Saved logins: the "AUF" record against fixtures written by Python from its
// layout (tests/fixtures/saved_logins/auf.py).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "profile/saved_logins.h"

namespace {

const std::string kScript = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/saved_logins/auf.py";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SavedLoginRecord, FixturesDecodeAndEncodeToTheSameBytes) {
    vtest::TempDir dir("vorla-auf-fixtures");
    ASSERT_EQ(std::system(("python3 " + kScript + " write " + dir.path()).c_str()), 0);
    const std::string whole = slurp(dir.file("auf.bin"));
    auto decode = [](const std::string& b) {
        return MSavedLogins::decode(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    const std::vector<MAutoFillEntry> e = decode(whole);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].key, CString(u"k\u0001\u00ffkey-one"));
    EXPECT_EQ(e[0].fields.count(), 2);
    EXPECT_EQ(e[0].fields.getOrEmpty(u"pw"), CString(u"s3cret pass"));
    EXPECT_EQ(e[1].key, CString(u"\u4e2d-two"));
    EXPECT_EQ(e[1].fields.getOrEmpty(u"pass"), CString(u"p|w`>x"));
    EXPECT_EQ(e[1].fields.nameAt(2), CString(u"note"));
    EXPECT_EQ(MSavedLogins::encode(e), whole);
    // What is whole of a damaged record: the entry cut short is dropped;
    // an empty key stops the reading.
    for (const char* damaged : {"auf_cut.bin", "auf_stop.bin"}) {
        const std::vector<MAutoFillEntry> d = decode(slurp(dir.file(damaged)));
        ASSERT_EQ(d.size(), 1u) << damaged;
        EXPECT_EQ(d[0].key, e[0].key);
    }
    EXPECT_TRUE(decode(std::string()).empty());
}
