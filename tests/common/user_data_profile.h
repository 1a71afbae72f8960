// A profile holding the records of tests/fixtures/user_data: its script
// writes each record from the record's layout (files beside the registry)
// and the profile is opened as the program's record store. The script also
// decodes a stored record, to check what the program wrote.
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/command_output.h"
#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"

namespace vtest {

struct UserDataProfile : ::testing::Test {
    static inline const std::string kScript =
        std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";

    TempDir temp{"vorla-userdata"};
    ScopedRecordStore profile{temp.path()};

    void SetUp() override {
        ASSERT_EQ(std::system(("python3 " + kScript + " " + temp.path()).c_str()), 0);
        ASSERT_TRUE(profile.open());
    }
    // A record file the script wrote.
    std::string fixture(const std::string& name) const { return readFile(temp.file(name)); }
    void store(const char16_t* key, const std::string& bytes) {
        ASSERT_TRUE(IDataStore::global()->write(key, bytes.data(), int(bytes.size())));
    }
    // The stored record as the script decodes it; the store is closed
    // meanwhile so that everything written has reached the database.
    std::string decoded(const std::string& key) {
        profile.close();
        const std::string out = commandOutput("python3 " + kScript + " read " + profile.database() + " " + key);
        EXPECT_TRUE(profile.open());
        return out;
    }
};

}  // namespace vtest
