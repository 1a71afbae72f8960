// What the service exchanges ask of the layers above the network code: the
// application context (the ids the service handed out, the "ext" text, the
// owned server configuration), the user settings block and the companion
// phone library.
//
// Each is a class whose virtual operations give a working built-in answer,
// with instance() returning the registered replacement when the shell (or a
// test) has registered one. The built-in application context keeps its ids
// in the record store and in the request parameters; the built-in settings
// block reads and writes the "USET" record; the built-in phone library has
// no entries, so every device value is missing (empty).
#pragma once

#include <cstdint>
#include <atomic>
#include <mutex>

#include "platform/cstring.h"

class MServerConfig;
class MDictionary;
struct MFavoriteRecord;
class MHistoryList;

// The companion phone library. Every entry may be missing; callers treat a
// missing value as empty.
class VorlaInfApi {
public:
    virtual ~VorlaInfApi() = default;
    // 1 and the build id, or 0 when the entry is missing or fails.
    virtual int getBid(CString& out);
    virtual CString getImei();
    virtual CString getImsi();
    virtual CString getSmsNo();

    static VorlaInfApi& instance();
    static void registerApi(VorlaInfApi* api);
};

// The user settings block: 152 bytes of little-endian fields at fixed
// offsets, stored whole as the record "USET".
class IUserSettings {
public:
    static constexpr int kSize = 152;
    // Offsets read by the service exchanges.
    static constexpr int kBrowseMode = 20;  // u16
    static constexpr int kPs = 24;          // u16, image quality
    static constexpr int kFp = 28;          // u16, page subsection
    static constexpr int kEgf = 36;         // u8
    static constexpr int kOption39 = 39;    // u8
    static constexpr int kNewServer = 45;   // u8
    static constexpr int kZvo = 46;         // u8
    static constexpr int kOption59 = 59;    // u8
    static constexpr int kUw = 63;          // u8
    static constexpr int kProxy = 64;       // u8
    static constexpr int kWebacc = 96;      // u8
    static constexpr int kNif = 97;         // u8
    static constexpr int kVersion = 116;    // u32, must be 4
    static constexpr int kDayNumber = 136;  // u32
    static constexpr int kUpdateDays = 140; // u32

    IUserSettings();
    virtual ~IUserSettings() = default;
    // The little-endian value of `width` (1, 2 or 4) bytes at offset; 0
    // outside the block.
    virtual uint32_t get(int offset, int width);
    virtual void set(int offset, int width, uint32_t value);
    // Writes the block as "USET"; false when there is no record store.
    virtual bool save();
    // Reads "USET" when it is a valid record, else installs the defaults.
    virtual bool load();
    virtual void setDefaults();

    uint8_t u8(int offset) { return uint8_t(get(offset, 1)); }
    uint16_t u16(int offset) { return uint16_t(get(offset, 2)); }
    uint32_t u32(int offset) { return get(offset, 4); }

    static IUserSettings& instance();
    static void registerSettings(IUserSettings* settings);

private:
    std::mutex m_;
    uint8_t block_[kSize];
    std::atomic<bool> loaded_{false};
};

// The application context as the service exchanges use it.
class IAppContext {
public:
    IAppContext() = default;
    virtual ~IAppContext() = default;

    virtual CString dsn();
    virtual CString ddn();
    virtual CString dsd();
    // The value of the last "ext" pair of a proxied answer.
    virtual CString ext();
    // Each stores the value under its record ("DSN", "DDN", "DSD", "EXP")
    // and in the request parameters ("sn", "dn", "sd", "ext_param").
    virtual void setDSN(const CString& v);
    virtual void setDDN(const CString& v);
    virtual void setDSD(const CString& v);
    virtual void setExtParam(const CString& v);
    virtual void setExt(const CString& v);
    // Reads DSN, DDN and DSD back from the record store.
    virtual void reloadServerIds();
    // The upload server, "host,port,path" (the shell's context falls back on
    // a deployment setting; empty: uploads cannot be made).
    virtual CString uploadServer();
    static void setUploadServer(const CString& text);
    // Non-zero while the browser is busy (the automatic update check waits).
    virtual bool isBusy() { return false; }
    // The owned server configuration.
    virtual MServerConfig& serverConfig();
    // The visit history that load jobs add their pages to; none (null)
    // until the shell's context is registered.
    virtual MHistoryList* history() { return nullptr; }
    // The dictionary of shared objects (pages kept by name); none (null)
    // until the shell's context is registered.
    virtual MDictionary* dictionary() { return nullptr; }
    // Adds a bookmark the service sent to the stored bookmarks; true when it
    // was stored. Without the shell's context nothing is stored.
    virtual bool addBookmark(const MFavoriteRecord& record);

    static IAppContext& instance();
    static void registerContext(IAppContext* context);

private:
    void store(const char16_t* record, const char16_t* param, CString& member, const CString& v);

    std::mutex m_;
    CString dsn_, ddn_, dsd_, ext_;
};
