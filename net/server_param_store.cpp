/*
 * Stores pushed records as one file per key, reads them back as messages, and schedules the
 * resource-update runs from the stored site list. A pushed record enters at apply(), which deletes
 * it, lets the hook take it or writes it, then has onChanged() refresh the copies kept in memory.
 * fileLock_ guards the files and the version cache, while lock_ guards the lists and the run
 * state; code needing both takes lock_ first. A folder must be bound by open() or load() before
 * records can be stored or read.
 */
#include "net/server_param_store.h"

#include <chrono>
#include <string>
#include <thread>

#include "net/res_thread.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "support/file_utils.h"
#include "support/gzip_stream.h"
#include "support/log.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

// ---- the key-file store ----

void MKeyFileStore::open(const CString& folder) {
    std::lock_guard<std::mutex> g(fileLock_);
    folder_ = folder;
    while (folder_.EndsWith(u"\\")) folder_.Truncate(folder_.GetLength() - 1);
    dirCreatePath(folder_);
    // Versions cached for a previously bound folder would otherwise be reported for records of
    // this one.
    versions_.clear();
}

// Example: "a.b-1" passes; ".." and ".empty-name" fail on the first character, and "a\b" fails in
// the loop. A key therefore cannot name a path outside the folder or reach the file of the empty
// key.
bool MKeyFileStore::isSafeKey(const CString& key) {
    if (key.IsEmpty() || key.GetLength() > kMaxKeyLength || key[0] == u'.') return false;
    for (char16_t c : key.view()) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c == u'-' || c == u'.';
        if (!ok) return false;
    }
    return true;
}

bool MKeyFileStore::isStorableKey(const CString& key) { return key.IsEmpty() || isSafeKey(key); }

// The empty name (the side bar's link list) is kept in a file whose name no
// plain key can spell.
CString MKeyFileStore::pathOf(const CString& key) const {
    return folder_ + u"\\" + (key.IsEmpty() ? CString(kEmptyKeyFile) : key);
}

bool MKeyFileStore::setValue(const CString& key, const MPBResState& record) {
    if (!isStorableKey(key) || folder_.IsEmpty()) {
        MLog::instance()->printf(u"param store: refused key \"%s\"\n", key.c_str());
        return false;
    }
    MOutputStream out(1024);
    MPBCoder coder(&out);
    record.serialize(coder);
    std::lock_guard<std::mutex> g(fileLock_);
    // Written beside the old file and moved over it, so a crash or a full
    // disk leaves either record whole.
    const std::string path = platform::nativePath(pathOf(key));
    if (!platform::replaceFile(path, std::string_view(reinterpret_cast<const char*>(out.data()), size_t(out.size())),
                               true))
        return false;
    // Cached only after the file was replaced: on a failed write the cache still matches the old
    // file.
    versions_[key] = record.sum_info;
    return true;
}

bool MKeyFileStore::getRecord(const CString& key, MPBResState& record) {
    if (!isStorableKey(key) || folder_.IsEmpty()) return false;
    std::string bytes;
    {
        std::lock_guard<std::mutex> g(fileLock_);
        if (!fileReadAll(pathOf(key), bytes, kMaxRecordFile)) return false;
    }
    // Parsing works on the private copy in bytes, so the file lock is already released here.
    MByteArrayStream in(bytes.data(), int(bytes.size()), true);
    return record.parseFrom(&in);
}

bool MKeyFileStore::getVersion(const CString& key, CString& version) {
    {
        std::lock_guard<std::mutex> g(fileLock_);
        auto it = versions_.find(key);
        if (it != versions_.end()) {
            version = it->second;
            return true;
        }
    }
    // The lock is dropped before this point because getRecord() takes the same mutex, which is not
    // recursive.
    MPBResState record;
    if (!getRecord(key, record)) return false;
    std::lock_guard<std::mutex> g(fileLock_);
    versions_[key] = record.sum_info;
    version = record.sum_info;
    return true;
}

bool MKeyFileStore::removeKey(const CString& key) {
    if (!isStorableKey(key) || folder_.IsEmpty()) return false;
    std::lock_guard<std::mutex> g(fileLock_);
    versions_.erase(key);
    return fileRemove(pathOf(key));
}

// ---- the server parameter store ----

MServerParamStore::~MServerParamStore() { stop(5000); }

// Taking thread_ out under the lock leaves one caller to cancel and release the run. With no run
// object the answer is true at once.
bool MServerParamStore::stop(uint32_t ms) {
    ITimer::kill(this);
    MResThread* t;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        t = thread_;
        thread_ = nullptr;
    }
    if (!t) return true;
    // The run reports back to this store: wait (bounded) until it has.
    t->cancel();
    // lock_ must not be held across this wait, since refreshOver() needs it to clear running_.
    // With ms = 5000 the loop sleeps at most 500 times.
    for (uint32_t waited = 0; waited < ms && refreshRunning(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    t->release();
    return !refreshRunning();
}

MServerParamStore& MServerParamStore::instance() {
    static MServerParamStore store;
    return store;
}

uint32_t MServerParamStore::now() const { return clock_ ? clock_() : secondsStamp(); }

void MServerParamStore::load(const CString& folder) {
    open(folder);
    reloadSites();
    armTimer(kFirstTickMs);
}

// The list ends up empty when the record is missing or cannot be parsed, which is how deleting the
// record also drops the sites in memory.
void MServerParamStore::reloadSites() {
    MPBUsList fresh;
    bool ok = getValue(kSiteListKey, fresh);
    std::lock_guard<std::recursive_mutex> g(lock_);
    sites_.items.Clear();
    if (!ok) return;
    // Moved over element by element: messages are not copyable.
    MOutputStream out;
    // The copy is made through bytes: fresh is serialised into out and parsed back into sites_.
    MPBCoder coder(&out);
    fresh.serialize(coder);
    MByteArrayStream in(out.data(), out.size(), true);
    sites_.parseFrom(&in);
}

void MServerParamStore::apply(const MPBResState& record) {
    if (record.sum_info == kDeleteVersion) {
        // The lists kept in memory go with their record, under the store's
        // lock, so that no save running meanwhile writes them back.
        std::lock_guard<std::recursive_mutex> g(lock_);
        removeKey(record.res_code);
        onChanged(record);
        return;
    }
    // The pointer is loaded once, so a hook cleared by another thread between the test and the
    // call cannot lead to a null call.
    if (ItemHook hook = hook_.load(); hook && hook(record)) return;
    if (!accept(record)) return;
    // A failed write skips onChanged(), leaving the lists in memory as they were.
    if (setValue(record.res_code, record)) onChanged(record);
}

// Only the site list and the ad names have copies in memory; other keys are read from their files
// on request. The lock is recursive because apply() may already hold it here.
void MServerParamStore::onChanged(const MPBResState& record) {
    if (record.res_code == kSiteListKey) {
        reloadSites();
    } else if (record.res_code == kAdNamesKey) {
        MPBAdNameList names;
        bool ok = getValue(kAdNamesKey, names);
        std::lock_guard<std::recursive_mutex> g(lock_);
        adNames_.ad_name.Clear();
        if (ok) {
            MOutputStream out;
            MPBCoder coder(&out);
            names.serialize(coder);
            MByteArrayStream in(out.data(), out.size(), true);
            adNames_.parseFrom(&in);
        }
    }
}

// Descrambling comes first, then inflating. Callers may use out only after true, as some failures
// leave part of the data in it.
bool MServerParamStore::prepareData(const MPBResState& record, ByteBuffer& out) {
    out.clear();
    const ByteBuffer& data = record.res_data;
    ByteBuffer plain;
    if (record.enc_flag) {
        // Scrambled data is two bytes longer than its plain form: 10 bytes give 8, and exactly 2
        // give an empty result.
        if (data.size() < 2) return false;
        std::string tmp(size_t(data.size() - 2), '\0');
        if (!descrambleBlob(data.data(), reinterpret_cast<uint8_t*>(tmp.data()), data.size())) return false;
        plain.append(tmp.data(), int(tmp.size()));
    } else {
        plain.append(data.data(), data.size());
    }
    if (!record.zip_flag) {
        out.append(plain.data(), plain.size());
        return true;
    }
    // The input limit alone lets a small bomb grow a hundredfold: the
    // output is capped too, and a record past it is refused whole.
    MGzipStream gz(new MByteArrayStream(plain.data(), plain.size(), true));
    gz.enable(true);
    gz.setInputLength(kMaxZipInput);
    uint8_t piece[8192];
    for (;;) {
        int n = gz.read(piece, sizeof piece);
        if (n == kStreamError) return false;
        if (n <= 0) break;
        // Checked before appending, so out never exceeds the cap. 512 full pieces of 8192 bytes
        // make exactly 4 MiB and pass; one more byte refuses the record.
        if (out.size() + n > kMaxInflated) {
            out.clear();
            return false;
        }
        out.append(piece, n);
    }
    // The end of the stream alone does not prove good data, so the decoder's error state decides.
    return gz.error() == MGzipDecoder::kNone;
}

bool MServerParamStore::getValue(const CString& key, MPBMessage& message) {
    MPBResState record;
    if (!getRecord(key, record)) return false;
    ByteBuffer data;
    if (!prepareData(record, data)) return false;
    MByteArrayStream in(data.data(), data.size(), true);
    return message.parseFrom(&in);
}

void MServerParamStore::save() {
    // One lock from reading the list to writing it, so that a delete the
    // server ordered meanwhile is not undone by this write.
    std::lock_guard<std::recursive_mutex> g(lock_);
    MPBResState record;
    CString version;
    if (!getVersion(kSiteListKey, version)) {
        // No stored list (never sent, or deleted by the server): an empty
        // one is not made up.
        if (sites_.items.size() == 0) return;
        // Sites added before any record was stored still need a version to be saved under; an
        // existing record keeps its own.
        version = u"1";
    }
    record.res_code = kSiteListKey;
    record.sum_info = version;
    record.recycle = kDefaultPeriod;
    record.msg_type = u"MPBUsList";
    MOutputStream out;
    MPBCoder coder(&out);
    sites_.serialize(coder);
    record.res_data.append(out.data(), out.size());
    setValue(kSiteListKey, record);
}

// An address already in the list, compared exactly, is neither added again nor saved.
void MServerParamStore::seedSite(const CString& url) {
    if (url.IsEmpty()) return;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (int i = 0; i < sites_.items.size(); ++i)
            if (sites_.items.get(i).us_url == url) return;
        MPBUsSite* s = sites_.items.Add();
        s->us_name = u"seed";
        s->us_url = url;
        s->recycle = kDefaultPeriod;
        s->lasup = 0;
    }
    save();
}

int MServerParamStore::onTimer(int timerId, intptr_t argument) {
    (void)timerId;
    (void)argument;
    onRefreshTimer();
    return 0;
}

void MServerParamStore::armTimer(int ms) {
    ITimer::kill(this);
    ITimer::set(this, platform::scaledTimerMs(ms));
}

// The lock is held from the test of running_ to its assignment, so two ticks cannot both start a
// run, and a run ending at once waits in refreshOver() until running_ is set.
void MServerParamStore::onRefreshTimer() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (running_) return;
    int64_t next = sites_.nextRefreshTime(now(), kDefaultPeriod);
    if (next <= 0) {
        armTimer(kRunningTickMs);
        // Counts attempts, including those where startRefresh() fails; running_ then stays false
        // and a later tick can try again.
        refreshCount_++;
        running_ = startRefresh();
    } else {
        // Waits at least a minute: next = 5 arms 60000 ms, next = 300 arms 300000 ms, before
        // armTimer() scales it.
        armTimer(int(std::max<int64_t>(next, 60) * 1000));
    }
}

void MServerParamStore::refreshOver() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    running_ = false;
}

bool MServerParamStore::refreshRunning() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return running_;
}

int MServerParamStore::refreshCount() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return refreshCount_;
}

bool MServerParamStore::startRefresh() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The previous run has ended by now, as onRefreshTimer() starts none while running_ is set;
    // only its reference is left to give up.
    if (thread_) {
        thread_->release();
        thread_ = nullptr;
    }
    auto* t = new MResThread(*this);
    if (!t->start()) {
        t->release();
        return false;
    }
    // This reference is kept so that stop() can cancel the run; it is released there or at the
    // next start.
    thread_ = t;
    return true;
}
