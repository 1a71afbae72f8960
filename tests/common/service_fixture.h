// A fresh profile for the service-protocol tests: its own folder, registry
// and record store, an empty request-parameter list, and fakes of the
// companion phone library and the application context that record what
// they were asked.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/peers.h"
#include "common/record_store.h"
#include "profile/user_settings.h"
#include "common/temp_dir.h"
#include "net/request_params.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/sync_data_store.h"

namespace vtest {

class FakePhoneLibrary : public VorlaInfApi {
public:
    FakePhoneLibrary() { VorlaInfApi::registerApi(this); }
    ~FakePhoneLibrary() override { VorlaInfApi::registerApi(nullptr); }
    int getBid(CString& out) override {
        out = bid;
        return hasBid ? 1 : 0;
    }
    CString getImei() override { return imei; }
    CString getImsi() override { return imsi; }
    CString getSmsNo() override { return smsNo; }

    bool hasBid = true;
    CString bid, imei, imsi, smsNo;
};

class RecordingAppContext : public IAppContext {
public:
    RecordingAppContext() { IAppContext::registerContext(this); }
    ~RecordingAppContext() override { IAppContext::registerContext(nullptr); }
    void reloadServerIds() override {
        reloads++;
        IAppContext::reloadServerIds();
    }
    std::atomic<int> reloads{0};
};

struct ServiceProfile : ::testing::Test {
    TempDir temp{"vorla-service"};
    ScopedRecordStore store{temp.path()};
    void SetUp() override {
        ASSERT_TRUE(store.open());
        platform::setProgramFolder(u"\\Program Files\\vorla\\");
        std::filesystem::create_directories(temp.path() + "/root/Program Files/vorla");
        MRequestParams::global().clear();
        // Process-wide state a test before this one may have changed.
        MUserSettings::instance().setDefaults();
        for (auto set : {&IAppContext::setDSN, &IAppContext::setDDN, &IAppContext::setDSD, &IAppContext::setExt})
            (IAppContext::instance().*set)(CString());
        MRequestParams::global().clear();
    }
    void TearDown() override {
        // A device thread still writing would outlive the store below.
        EXPECT_TRUE(MRequestParams::joinDeviceThread());
        MRequestParams::global().clear();
        store.close();
    }
    std::string programFile(const std::string& name) const { return temp.path() + "/root/Program Files/vorla/" + name; }
};

// One service double shared by a suite (started once, since it is a Python
// process); its tests skip when it cannot start. Each test counts the
// double's records from its start, or from its last markRecords().
template <class Suite, class Base = ::testing::Test>
struct SharedServicePeer : Base {
    static void SetUpTestSuite() {
        peer_ = new ServicePeer;
        if (peer_->start() != PeerStart::Ok) GTEST_SKIP() << peer_->error();
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        ASSERT_TRUE(peer_ && peer_->port() > 0) << "the service double did not start";
        markRecords();
    }
    void markRecords() { base_ = peer_->records().size(); }
    // The records kept since the mark, only those of `kind` when given.
    std::vector<ServicePeer::Record> recordsSinceMark(const std::string& kind = std::string()) const {
        std::vector<ServicePeer::Record> out;
        const std::vector<ServicePeer::Record> all = peer_->records();
        for (size_t i = base_; i < all.size(); ++i)
            if (kind.empty() || all[i].kind == kind) out.push_back(all[i]);
        return out;
    }
    static inline ServicePeer* peer_ = nullptr;
    size_t base_ = 0;
};

// A fresh profile plus the suite's service double.
template <class Suite>
using ServiceDoubleProfile = SharedServicePeer<Suite, ServiceProfile>;

// A profile folder for a run of the program whose record store holds the
// given records (name, UTF-8 value).
inline void writeServiceProfile(const std::string& dir,
                                const std::vector<std::pair<std::u16string, std::string>>& records) {
    ScopedRecordStore store(dir);
    ASSERT_TRUE(store.open());
    for (const auto& [name, value] : records) IDataStore::global()->setString(CString(name), CString::fromUtf8(value));
}

}  // namespace vtest
