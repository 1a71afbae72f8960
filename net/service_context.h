// What the service exchanges ask of the layers above the network code: the
// application context (the ids the service handed out, the "ext" text, the
// owned server configuration), and the companion phone library
// (the user settings are profile/user_settings.h).
//
// Each is a class whose virtual operations give a working built-in answer,
// with instance() returning the registered replacement when the shell (or a
// test) has registered one. The built-in application context keeps its ids
// in the record store and in the request parameters; the built-in phone
// library has no entries, so every device value is missing (empty).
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
    // The address a search for the (URL-encoded) words opens with the
    // configured search engine; empty when none is configured (as without
    // the shell's context).
    virtual CString searchAddress(const CString& encodedWords) const {
        (void)encodedWords;
        return CString();
    }

    static IAppContext& instance();
    static void registerContext(IAppContext* context);

private:
    void store(const char16_t* record, const char16_t* param, CString& member, const CString& v);

    std::mutex m_;
    CString dsn_, ddn_, dsd_, ext_;
};
