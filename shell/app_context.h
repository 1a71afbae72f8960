// MAppContext: the browser's long-lived per-installation state.
//
// It keeps the identifiers the service assigned to this client (DSN, DDN,
// DSD) and mirrors each one into the record store and the request
// parameters (DSN also into the registry value "SN" of the record store's
// key); init reads them back at start and writes "HOMEPATH", the folder of
// the running program. Identifiers longer than kMaxIdLength characters are
// refused with a log line.
//
// Load threads set identifiers while the UI thread reads them: every string
// member is behind the context's lock and getters return copies.
//
// A pushed server parameter named "lp_dialog" is not stored under its own
// key: it goes under a fresh temporary "file://...w" name, and that page is
// opened in a background window ("ext:bo:ext:lp:" + name) on the UI thread's
// next tick.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "net/history_list.h"
#include "net/service_context.h"
#include "support/shell_services.h"

class MPBResState;
class MFavoriteList;
struct MFavoriteRecord;

class MAppContext : public IAppContext, private ITimerListener {
public:
    static constexpr int kMaxIdLength = 1024;
    static constexpr const char16_t* kRecordStoreKey = u"Software\\DU_VUZ\\DB";
    static constexpr const char16_t* kAppKey = u"Software\\DU_VUZ";

    MAppContext() = default;
    ~MAppContext() override;
    // The context; the first call creates and registers it and runs init.
    static MAppContext& instance();

    // The device values and the identifiers back from the store into the
    // request parameters, "SN", "HOMEPATH", the server configuration, the
    // "lp_dialog" hook and its tick (a context of its own, not yet
    // registered, hooks itself in).
    void init();
    // Stops the tick (the context itself lives until the program ends).
    void shutdown();

    void setDSN(const CString& v) override;
    void setDDN(const CString& v) override;
    void setDSD(const CString& v) override;
    void setExtParam(const CString& v) override;

    CString login() const;
    void setLogin(const CString& v);
    void clearLogin() { setLogin(CString()); }
    // DSD, "SN", DSN and DDN emptied in member, record and parameter.
    void clearServerIds();
    // The login, the identifiers, then the records "FAV" and "IUL".
    void clearUserIds();
    // The login, the identifiers, "FAV", "IUL", then the history.
    void reset();

    MHistoryList* history() override { return &history_; }

    // Bookmarks. loadFavorites reads "FAVX"; without it, an older "FAV" text
    // is read, written as "FAVX" and only then emptied (a reader that never
    // saves loses nothing); false when neither exists.
    static bool loadFavorites(MFavoriteList& list);
    static bool saveFavoritesX(const MFavoriteList& list);
    // What "upload bookmarks" sends: the header "Name|Parent|URL", a grave
    // accent, then the stored list in its piece form.
    static CString favoritesUploadText();
    // Adds the record to the stored list unless an equal one is there;
    // true when it was added and written.
    static bool saveFavorites(const MFavoriteRecord& record);
    // The two built-in bookmarks, each unless already there.
    static void loadDefaultFavorites();
    // Where the built-in bookmarks point: the portal (the program's demo
    // site unless configured) and the web-search address's origin.
    static void setPortalAddress(const CString& url);
    static CString portalAddress();
    static void setSearchOrigin(const CString& origin);
    static CString searchAddress();

    // The folder of the running program (native, with a trailing '/').
    static std::string programFolder();
    // The per-item hook of the server parameter store: the registered
    // context queues the dialog.
    static bool onServerParam(const MPBResState& item);
    // Opens what the hook queued (UI thread); the number opened.
    int openQueuedDialogs();
    int queuedDialogs() const;

private:
    bool acceptId(const char16_t* name, const CString& v);
    static void writeSN(const CString& v);
    int onTimer(int interval, intptr_t argument) override;

    MHistoryList history_;
    mutable std::mutex lock_;
    CString login_;
    std::deque<CString> dialogs_;
    bool ticking_ = false;
};
