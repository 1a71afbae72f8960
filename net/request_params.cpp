/*
 * Fills and guards the one name/value list that describes this client to the service, and writes
 * entries of such lists as XML attributes. Start-up puts in fixed and stored values, then a device
 * thread overwrites some of them with what the companion library reports. Two more locks stand
 * beside the list's own, one for the device model and one for the pointer to the running thread.
 * Waiters take that pointer under its lock but wait without it, so a slow device read does not
 * hold up its other users.
 */
#include "net/request_params.h"

#include <chrono>
#include <string>

#include "net/service_context.h"
#include "platform/files.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/stream.h"
#include "support/text_codec.h"
#include "support/shell_services.h"

// ---- the locked list ----

void MDeviceInfoList::set(const CString& name, const CString& value) {
    std::lock_guard<std::mutex> g(m_);
    list_.set(name, value);
}

CString MDeviceInfoList::getOrEmpty(const CString& name) const {
    std::lock_guard<std::mutex> g(m_);
    return list_.getOrEmpty(name);
}

bool MDeviceInfoList::get(const CString& name, CString& out) const {
    std::lock_guard<std::mutex> g(m_);
    return list_.getString(name, out);
}

// The list's pointer is compared under the lock and goes no further, since a later set could move
// the entry it points to.
bool MDeviceInfoList::has(const CString& name) const {
    std::lock_guard<std::mutex> g(m_);
    return list_.get(name) != nullptr;
}

NameValueList MDeviceInfoList::snapshot() const {
    std::lock_guard<std::mutex> g(m_);
    return list_;
}

void MDeviceInfoList::clear() {
    std::lock_guard<std::mutex> g(m_);
    list_.clear();
}

// ---- start-up and the device thread ----

namespace {

std::mutex gModelLock;
CString gDeviceModel;

// Without a global store the value is empty, so the callers need no check of their own.
CString storedString(const char16_t* record) {
    CString v;
    if (IDataStore* db = IDataStore::global()) db->getString(record, v);
    return v;
}

}  // namespace

MDeviceInfoList& MRequestParams::global() {
    static MDeviceInfoList list;
    return list;
}

// The model reaches "oem" when readDeviceValues next runs, so it has to be set before the device
// thread reads.
void MRequestParams::setDeviceModel(const CString& model) {
    std::lock_guard<std::mutex> g(gModelLock);
    gDeviceModel = model.Left(50);
}

namespace {
// The running device thread, so that an owner going away (a profile being
// closed, a test's tear-down) can wait for it first.
std::mutex gDeviceThreadLock;
MDeviceInfoBean* gDeviceThread = nullptr;
}  // namespace

void MRequestParams::buildDeviceParams(bool startThread) {
    MDeviceInfoList& p = global();
    p.set(u"pfid", kPfid);
    p.set(u"ver", kVersion);
    p.set(u"bseq", kBuildSeq);
    p.set(u"platform", kPlatform);
    CString bid;
    if (!VorlaInfApi::instance().getBid(bid) || bid.IsEmpty()) bid = kMissingBid;
    p.set(u"bid", bid);
    // The stored IMEI stands in until the device thread has read the current one; readDeviceValues
    // compares the two to notice a change.
    p.set(u"imei", storedString(u"IEI"));
    p.set(u"imsi", storedString(u"ISI"));
    p.set(u"sn", CString());
    IUIApp& app = IUIApp::instance();
    p.set(u"ss", CString::formatted(u"%dx%d", app.getScreenWidth(), app.getScreenHeight()));
    if (startThread) {
        auto* bean = new MDeviceInfoBean;
        bean->start();
        std::lock_guard<std::mutex> g(gDeviceThreadLock);
        // A second call drops our reference to the earlier thread object; from then on the two
        // waiting functions look at the new one.
        if (gDeviceThread) gDeviceThread->release();
        gDeviceThread = bean;  // our reference; the thread holds its own
    }
}

bool MRequestParams::joinDeviceThread(uint32_t ms) {
    MDeviceInfoBean* bean;
    {
        std::lock_guard<std::mutex> g(gDeviceThreadLock);
        bean = gDeviceThread;
        gDeviceThread = nullptr;
    }
    if (!bean) return true;
    bean->stop();
    const bool joined = bean->waitFinished(ms);
    if (joined)
        bean->release();
    else  // left running: it keeps its own reference, and ours is kept for it
        MLog::instance()->append(u"[MRequestParams::joinDeviceThread] device thread still running\n");
    return joined;
}

bool MRequestParams::awaitDeviceValues(uint32_t ms) {
    MDeviceInfoBean* bean;
    {
        std::lock_guard<std::mutex> g(gDeviceThreadLock);
        bean = gDeviceThread;
        // The extra reference keeps the object alive if joinDeviceThread takes and releases the
        // shared one during this wait.
        if (bean) bean->addRef();
    }
    if (!bean) return true;
    const bool done = bean->waitFinished(ms);
    bean->release();
    return done;
}

void MRequestParams::readDeviceValues() {
    MDeviceInfoList& p = global();
    // "m_" entries among the first eleven lines of "\config.ini" set the
    // parameter named by the rest of the name. The file is the user's to
    // edit: one larger than 64 KB is not read at all.
    std::string bytes;
    if (fileReadAll(platform::programFolder() + u"config.ini", bytes, kConfigMaxBytes)) {
        NameValueList config;
        config.loadText(multiByteToCStringCp(bytes.data(), int(bytes.size())), u"=");
        // A line "m_ch=abc" sets "ch" to "abc". The file is applied first, so the library's
        // "imei", "imsi" and "smsno" below replace entries it made under those names.
        for (int i = 0; i < config.count() && i < kConfigEntries; ++i) {
            const CString& name = config.nameAt(i);
            if (name.StartsWith(u"m_") && name.GetLength() > 2) p.set(name.Mid(2), config.valueAt(i));
        }
    }

    VorlaInfApi& api = VorlaInfApi::instance();
    CString imei = api.getImei();
    CString previous;
    // The server ids are reloaded when a known IMEI changes; an empty earlier value, as on a first
    // start, does not count as a change.
    if (p.get(u"imei", previous) && !previous.IsEmpty() && previous != imei) IAppContext::instance().reloadServerIds();
    if (IDataStore* db = IDataStore::global()) db->setString(u"IEI", imei);
    p.set(u"imei", imei);

    CString model;
    {
        std::lock_guard<std::mutex> g(gModelLock);
        model = gDeviceModel;
    }
    if (!model.IsEmpty()) p.set(u"oem", model);
    // An IMSI has at most 15 digits.
    p.set(u"imsi", api.getImsi().Left(15));
    p.set(u"smsno", api.getSmsNo());
}

void MDeviceInfoBean::stop() {
    {
        // run() tests the flag under this lock. Setting it without the lock could let the
        // notification fall between the test and the sleep, and the pause would then last its full
        // 100 ms.
        std::lock_guard<std::mutex> g(lock_);
        requestStop();
    }
    changed_.notify_all();
}

bool MDeviceInfoBean::waitFinished(uint32_t ms) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(ms), [this] { return finished_; });
}

void MDeviceInfoBean::run() {
    {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait_for(l, std::chrono::milliseconds(100), [this] { return stopRequested(); });
    }
    if (!stopRequested()) MRequestParams::readDeviceValues();
    // Reached on the skipped path too, so waitFinished returns true after a stop as well as after
    // a read.
    std::lock_guard<std::mutex> g(lock_);
    finished_ = true;
    changed_.notify_all();
}

// ---- XML attributes ----

void writeXmlAttribute(const NameValueList& list, MOutputStream& stream, const char* attribute, const CString& key) {
    // A key present with an empty value still writes an attribute: "sn", set empty at start-up,
    // gives sn="".
    const CString* value = list.get(key);
    if (!value) return;
    stream.writeByte(' ');
    stream.write(attribute, -1);
    stream.write("=\"", 2);
    stream.writeUtf8(htmlEscape(value->view(), true));
    stream.writeByte('"');
}

void writeXmlAttribute(const MDeviceInfoList& list, MOutputStream& stream, const char* attribute, const CString& key) {
    // The inner call keeps a pointer into the list while it writes, so it gets a copy that no
    // other thread can change.
    NameValueList copy = list.snapshot();
    writeXmlAttribute(copy, stream, attribute, key);
}
