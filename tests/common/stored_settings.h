// Writes a settings record into a profile before the program starts: the
// default record with some fields changed ("offset=value,..."), packed by
// Python from the record's table (tests/shell/uset_pack.py) and stored as
// "USET" in the profile's registry. For suites that link the shell's
// layers (support's record store).
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/record_store.h"

namespace vtest {

inline void storeSettings(const std::string& profile, const std::string& changes) {
    const std::string pack = std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py";
    mkdir(profile.c_str(), 0700);
    const std::string file = profile + "/uset.bin";
    ASSERT_EQ(std::system(("python3 " + pack + " with:" + changes + " " + file).c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 152u);
    ScopedRecordStore records(profile);
    ASSERT_TRUE(records.open());
    EXPECT_TRUE(IDataStore::global()->write(u"USET", bytes.data(), int(bytes.size())));
}

}  // namespace vtest
