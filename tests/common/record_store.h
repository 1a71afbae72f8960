// The profile's record store for a test: the folder made the profile, its
// registry database opened and the process-wide record store made over it,
// then all of it closed in the reverse order when the object goes (after a
// fixture's TearDown when it is a member). For suites that link support.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/registry.h"
#include "support/sync_data_store.h"

namespace vtest {

class ScopedRecordStore {
public:
    // The keys the program keeps its records under.
    static constexpr const char16_t* kAppKey = u"Software\\DU_VUZ";
    static constexpr const char16_t* kStoreKey = u"Software\\DU_VUZ\\DB";

    // Nothing is opened yet: a test may first write files into the folder
    // (a registry database made by a script, say).
    explicit ScopedRecordStore(std::string folder) : folder_(std::move(folder)) {}
    ~ScopedRecordStore() { close(); }
    ScopedRecordStore(const ScopedRecordStore&) = delete;
    ScopedRecordStore& operator=(const ScopedRecordStore&) = delete;

    // Sets the profile folder, opens its registry.db and makes the record
    // store; says which step failed, for ASSERT_TRUE.
    ::testing::AssertionResult open() {
        close();
        platform::setProfileFolder(folder_);
        if (!platform::registryOpen(database()))
            return ::testing::AssertionFailure() << "cannot open the registry " << database();
        registryOpen_ = true;
        if (!MSyncDataStore::create(kAppKey, kStoreKey)) {
            close();
            return ::testing::AssertionFailure() << "cannot make the record store in " << database();
        }
        storeOpen_ = true;
        return ::testing::AssertionSuccess();
    }

    // The store goes before the registry it writes to; closing twice is
    // harmless.
    void close() {
        if (storeOpen_) MSyncDataStore::destroy();
        if (registryOpen_) platform::registryClose();
        storeOpen_ = registryOpen_ = false;
    }

    // The process ends and starts again: only what reached the database is
    // left.
    ::testing::AssertionResult reopen() {
        close();
        return open();
    }

    bool isOpen() const { return storeOpen_; }
    const std::string& folder() const { return folder_; }
    std::string database() const { return folder_ + "/registry.db"; }

private:
    std::string folder_;
    bool registryOpen_ = false;
    bool storeOpen_ = false;
};

}  // namespace vtest
