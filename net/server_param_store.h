// The server parameter store: named parameters the service pushes (search
// boxes, download advertisements, URL rewrite rules, the list of update
// sites), one file per name in the store's folder, each the serialised
// resource record it arrived as, read back by name as a message.
//
// Names come from the network, so only plain names (letters, digits, '_',
// '-', '.' not first, at most 128 characters) become files; any other name is
// refused, never mapped to a path. A record's data may be scrambled and/or
// gzip-compressed; inflating is capped on both input and output.
//
// The store also keeps the update-site list ("sl_zv_param") and schedules the
// resource-update runs from it on the timer service: one run at a time, the
// next tick after a run re-arms from the list's next due time.
#pragma once

#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>

#include "net/service_messages.h"
#include "platform/cstring.h"
#include "support/ref_data.h"
#include "support/shell_services.h"

class MResThread;

// One file per key in a folder, with a cache of the records' versions.
class MKeyFileStore {
public:
    static constexpr int kMaxKeyLength = 128;
    static constexpr int kMaxRecordFile = 8 * 1024 * 1024;

    virtual ~MKeyFileStore() = default;
    // Binds the store to its folder (a device path), creating it when missing.
    void open(const CString& folder);
    const CString& folder() const { return folder_; }
    // A key that names a plain file of the folder.
    static bool isSafeKey(const CString& key);
    // A safe key, or the empty one (kept as kEmptyKeyFile).
    static bool isStorableKey(const CString& key);
    static constexpr const char16_t* kEmptyKeyFile = u".empty-name";

    // Stores the record as the key's file; false for a refused key or a
    // failed write.
    bool setValue(const CString& key, const MPBResState& record);
    // The stored record's version (cached); false when there is none.
    bool getVersion(const CString& key, CString& version);
    // The stored record itself; false when absent or unreadable.
    bool getRecord(const CString& key, MPBResState& record);
    // Deletes the key's file and forgets its version.
    bool removeKey(const CString& key);

protected:
    CString pathOf(const CString& key) const;

    std::mutex fileLock_;
    CString folder_;
    std::map<CString, CString> versions_;
};

class MServerParamStore : public MKeyFileStore, public ITimerListener {
public:
    static constexpr const char16_t* kSiteListKey = u"sl_zv_param";
    static constexpr const char16_t* kUrlReplaceKey = u"ur_url_replace";
    static constexpr const char16_t* kAdNamesKey = u"sl_ad_names";
    static constexpr const char16_t* kDeleteVersion = u"00000000";
    static constexpr int kMaxInflated = 4 * 1024 * 1024;
    static constexpr int kMaxZipInput = 99999;
    static constexpr int kFirstTickMs = 20000;
    static constexpr int kRunningTickMs = 1800000;
    static constexpr int kDefaultPeriod = 1800;

    MServerParamStore() = default;
    ~MServerParamStore() override;

    static MServerParamStore& instance();

    // open(), then the site list from its record, then the first timer tick.
    void load(const CString& folder);
    // No further runs: the timer goes, a run under way is cut off, and the
    // wait for it to report back lasts at most ms. False when it still runs.
    bool stop(uint32_t ms);
    // Stores (or, for version "00000000", deletes) one pushed record.
    void apply(const MPBResState& record);
    virtual bool accept(const MPBResState& record) {
        (void)record;
        return true;
    }
    virtual void onChanged(const MPBResState& record);
    // A hook asked first for each pushed record (the application context
    // fills it in); answering true means it took the record, which is then
    // not stored under its own key. Null: none.
    using ItemHook = bool (*)(const MPBResState& record);
    void setItemHook(ItemHook hook) { hook_.store(hook); }
    // The key's record data, prepared and parsed into the message.
    bool getValue(const CString& key, MPBMessage& message);
    // The stored summary (version) of a resource code.
    bool getString(const CString& key, CString& value) { return getVersion(key, value); }
    bool getUrlReplace(MPBUrlMapList& list) { return getValue(kUrlReplaceKey, list); }
    // Unscrambles and/or inflates a record's data as its flags say; false
    // when the trailer is wrong, the gzip data is bad or it inflates past
    // the cap.
    static bool prepareData(const MPBResState& record, ByteBuffer& out);

    // The site list, under the store's lock.
    template <class F>
    auto withSites(F f) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return f(sites_);
    }
    // Adds an update site (the assignment exchange hands one over when the
    // list is still empty) and saves the list.
    void seedSite(const CString& url);
    // Writes the site list back into its record, keeping its version.
    void save();

    int onTimer(int timerId, intptr_t argument) override;
    void onRefreshTimer();
    // Kills this store's timer and registers one for ms.
    void armTimer(int ms);
    // The resource-update run ended.
    void refreshOver();
    bool refreshRunning();
    int refreshCount();

    // The seconds stamp; tests replace it.
    void setClock(uint32_t (*now)()) { clock_ = now; }
    uint32_t now() const;

protected:
    // Starts one resource-update run; false when it could not start.
    virtual bool startRefresh();
    void reloadSites();

    std::recursive_mutex lock_;
    MPBUsList sites_;
    MPBAdNameList adNames_;
    MResThread* thread_ = nullptr;  // the last run, released before the next starts
    bool running_ = false;
    int refreshCount_ = 0;
    uint32_t (*clock_)() = nullptr;
    std::atomic<ItemHook> hook_{nullptr};
};
