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
// opened in a background window ("ext:bo:ext:lp:" + name): the UI thread's
// next tick hands it to the deferred-opening queue, which opens it once the
// interface is free (fewer than 10 windows, not on the setup page).
//
// At start the context loads the server parameter store from the data
// folder (its timer then runs the resource updates of the sites it lists)
// and takes the start-search entry from the stored "sl_start_search" list:
// the engine the settings chose, its address template and its icon. The
// template comes from the service, so the words of a search replace its
// first "%s" as plain text; it is never used as a format.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/service_context.h"
#include "profile/favorite_store.h"
#include "profile/history_list.h"
#include "shell/res_timer.h"
#include "shell/update_check.h"
#include "support/dictionary.h"
#include "support/shell_services.h"

class MFont;

class MImage;
class MPBResState;

// The start-search entry: the chosen engine's address template and icon.
// Without an icon of its own it shows the interface's search image, made
// when first asked for (the image table is set up after the context).
class MStringEntry {
public:
    CString getText() const;
    std::shared_ptr<MImage> icon() const;
    // A null icon means the interface's search image.
    void set(const CString& text, std::shared_ptr<MImage> icon);
    bool hasOwnIcon() const;

private:
    mutable std::mutex lock_;
    CString text_;
    std::shared_ptr<MImage> icon_;
    mutable std::shared_ptr<MImage> fallback_;
};

// A search engine: its name, its address template (one "%s" for the
// encoded words) and its icon's image bytes (may be empty).
struct MSearchEngine {
    CString name;
    CString pattern;
    std::vector<uint8_t> icon;
};

class MAppContext : public IAppContext, public MDictionary, private ITimerListener {
public:
    static constexpr int kMaxIdLength = 1024;
    static constexpr const char16_t* kRecordStoreKey = u"Software\\DU_VUZ\\DB";
    static constexpr const char16_t* kAppKey = u"Software\\DU_VUZ";
    static constexpr const char16_t* kStartSearchKey = u"sl_start_search";
    // The search image of the interface image table.
    static constexpr int kSearchImage = 21;
    // How long the end of the program waits for a resource update under way.
    static constexpr uint32_t kStoreStopMs = 3000;

    MAppContext() = default;
    ~MAppContext() override;
    // The context; the first call creates and registers it and runs init.
    static MAppContext& instance();

    // The device values and the identifiers back from the store into the
    // request parameters, "SN", "HOMEPATH", the server configuration, the
    // "lp_dialog" hook and its tick (a context of its own, not yet
    // registered, hooks itself in), the server parameter store and the
    // start-search entry.
    void init();
    // Stops the tick and the server parameter store's runs and saves the
    // usage counters (the context itself lives until the program ends).
    void shutdown();

    // The program folder (a device path) and the server parameter store's
    // folder below it.
    static CString installRoot();
    static CString dataFolder() { return installRoot() + u"CDDATA\\"; }
    // Refreshes the start-search entry from the stored "sl_start_search"
    // list: the item at the settings' engine index (the first one for an
    // index out of range) gives the template and, from its image bytes, the
    // icon; without a list the template is empty and the icon is the
    // interface's search image, as it is for an item whose bytes make none.
    void startSearchParam();
    const MStringEntry& startSearch() const { return startSearch_; }
    // The address a search for the (already URL-encoded) words opens: the
    // template with its first "%s" replaced by them, other '%' left alone;
    // empty when there is no template.
    CString searchAddress(const CString& encodedWords) const override;
    // The same for any template.
    static CString fillTemplate(const CString& pattern, const CString& encodedWords);
    // The engines of the parameter `key` ("sl_start_search" when empty or
    // missing); without any, those the deployment configures
    // ("search-engine" lines "Name|template").
    static std::vector<MSearchEngine> searchEngines(const CString& key = CString());

    // The address a search for the words opens (empty without an engine);
    // non-empty words also go to the end of the recent words
    // (MUserLists::rememberSearchWords), once.
    CString saveSValue(const CString& words);
    // What identifies the device's fonts to the service (every proxied
    // request carries it): "1", then for the five sizes from the font's size
    // - 1 up the full-width character's width and the width of "i", then 1
    // when the font is monospaced ("iiiiiiii" as wide as "wwwwwwww"), else 0.
    static CString fontMetricSignature(MFont* font);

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
    MDictionary* dictionary() override { return this; }
    // A bookmark record the service sent: stored as the user's own are.
    bool addBookmark(const MFavoriteRecord& record) override { return MFavoriteStore::saveFavorites(record); }
    // The upload server given to the context, else the deployment's
    // "upload-server" line ("host,port,path").
    CString uploadServer() override;

    // Two texts kept for the service, empty until it sets them; command
    // cmd::kSpareText answers the second.
    const CString& spareText(int i) const { return spare_[i & 1]; }
    void setSpareText(int i, const CString& text) { spare_[i & 1] = text; }

    // The busy count (the check page holds one until its check ends).
    void incBusy() { ++busy_; }
    void decBusy() { --busy_; }
    bool isBusy() override { return busy_.load() > 0; }

    // The bookmarks are MFavoriteStore (profile/favorite_store.h); the
    // user's short lists and recent search words are MUserLists
    // (profile/user_lists.h).
    // A non-empty text goes into "CPD" first; any text onto the clipboard.
    static void copyToClipboard(const CString& text);
    static CString getClipboardText();

    // The folder of the running program (native, with a trailing '/').
    static std::string programFolder();
    // The per-item hook of the server parameter store: the registered
    // context queues the dialog.
    static bool onServerParam(const MPBResState& item);
    // Hands what the hook queued to the deferred-opening queue (UI thread);
    // the number handed over.
    int openQueuedDialogs();
    // Dialogs not opened yet, queued or deferred.
    int queuedDialogs() const;
    MResTimer& deferredOpenings() { return deferred_; }

private:
    bool acceptId(const char16_t* name, const CString& v);
    static void writeSN(const CString& v);
    int onTimer(int interval, intptr_t argument) override;

    MHistoryList history_;
    mutable std::mutex lock_;
    CString login_;
    CString spare_[2];
    std::deque<CString> dialogs_;
    MResTimer deferred_;  // UI thread only
    std::unique_ptr<MAutoUpdateTimer> updateTimer_;
    bool ticking_ = false;
    MStringEntry startSearch_;
    std::atomic<int> busy_{0};
};
