// The settings record behind the lower layers: once the shell has registered
// its sources, the page loads' requests follow the record's pre-load group.
#include <gtest/gtest.h>

#include "common/record_store.h"
#include "common/temp_dir.h"
#include "document/resource_request.h"
#include "platform/files.h"
#include "profile/user_settings.h"
#include "render/image.h"
#include "shell/settings_sources.h"

namespace {

struct SettingsSources : ::testing::Test {
    vtest::TempDir temp{"vorla-sources"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override {
        ASSERT_TRUE(profile.open());
        registerSettingSources();
    }
    void TearDown() override { MUserSettings::setObserver(nullptr); }
};

// The page loads' requests follow the pre-load group as it is loaded and
// as it changes, whichever record changes it.
TEST_F(SettingsSources, ThePreLoadGroupReachesTheRequests) {
    MUserSettings s;
    s.setDefaults();
    UserSettingsFields f = s.fields();
    f.pd = 1, f.pp = 1, f.cp = 0, f.vz = 3;
    s.setFields(f);
    const MResourceSettings& r = MResourceSettings::global();
    EXPECT_TRUE(r.preReadOff);
    EXPECT_TRUE(r.preReadImages);
    EXPECT_FALSE(r.imageCacheOn);
    EXPECT_EQ(r.preReadDepth, 3);
    s.setDefaults();
    EXPECT_FALSE(r.preReadOff);
    EXPECT_FALSE(r.preReadImages);
    EXPECT_TRUE(r.imageCacheOn);
    EXPECT_EQ(r.preReadDepth, 1);
}

}  // namespace
