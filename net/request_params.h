// The request parameters: the one global name/value list that identifies the
// client and the device to the service (build, product and version ids, the
// device's IMEI, IMSI and SMS centre number, the screen size, the ids the
// service handed out).
//
// Start-up fills the fixed values (buildDeviceParams), then a device thread
// reads "\config.ini" beside the program and the companion library's device
// values. The list is written from the UI thread, the device thread and load
// jobs, and read from job threads: every read and write takes the list's
// lock, and readers get copies, so no reader ever sees storage that a writer
// is growing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/cstring.h"
#include "support/name_value.h"
#include "support/ref_data.h"

class MOutputStream;

class MDeviceInfoList {
public:
    // Replaces the value of an existing name or appends the pair.
    void set(const CString& name, const CString& value);
    // The value, or empty when absent.
    CString getOrEmpty(const CString& name) const;
    // The value; false (out untouched) when absent.
    bool get(const CString& name, CString& out) const;
    bool has(const CString& name) const;
    // A copy of the whole list, taken under the lock.
    NameValueList snapshot() const;
    void clear();

private:
    mutable std::mutex m_;
    NameValueList list_;
};

class MRequestParams {
public:
    static constexpr const char16_t* kPfid = u"35";
    static constexpr const char16_t* kVersion = u"6.7.0.32";
    static constexpr const char16_t* kBuildSeq = u"09080112";
    static constexpr const char16_t* kPlatform = u"wince";
    static constexpr const char16_t* kMissingBid = u"999";
    // "\config.ini" entries looked at, and the bytes read of it.
    static constexpr int kConfigEntries = 11;
    static constexpr int kConfigMaxBytes = 65536;

    static MDeviceInfoList& global();
    static void set(const CString& name, const CString& value) { global().set(name, value); }
    static CString getOrEmpty(const CString& name) { return global().getOrEmpty(name); }
    static bool get(const CString& name, CString& out) { return global().get(name, out); }

    // The start-up values, then the device thread (unless startThread is
    // false: tests run readDeviceValues themselves).
    static void buildDeviceParams(bool startThread = true);
    // Waits up to ms for the device thread started by buildDeviceParams to
    // end; true once no device thread runs.
    static bool joinDeviceThread(uint32_t ms = 5000);
    // Waits up to ms for the device thread to have read the device's values
    // (without stopping it); true when no device thread is pending. The
    // first request after start-up waits here so that it names the device.
    static bool awaitDeviceValues(uint32_t ms);
    // The device thread's work: "\config.ini", then IMEI, model, IMSI and
    // SMS centre number.
    static void readDeviceValues();
    // The device model (the operating system's OEM text); the program sets
    // it from its configuration. At most 50 characters are kept.
    static void setDeviceModel(const CString& model);
};

// The device thread, started once by buildDeviceParams. It pauses 100 ms
// before it reads; stop() ends the pause at once (and the read is skipped).
class MDeviceInfoBean : public tovalib::MRefThread {
public:
    void run() override;
    void stop();
    // Waits up to ms for run() to end; true when it has.
    bool waitFinished(uint32_t ms);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
};

// Writes ` name="value"` for a key of the list; the value HTML-escaped
// (quotes too) and sent as UTF-8. Nothing when the key is absent.
void writeXmlAttribute(const NameValueList& list, MOutputStream& stream, const char* attribute, const CString& key);
void writeXmlAttribute(const MDeviceInfoList& list, MOutputStream& stream, const char* attribute, const CString& key);
