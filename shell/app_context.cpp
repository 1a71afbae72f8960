/*
 * Starts, runs and ends the browser's long-lived state. The first instance() call registers the
 * context and runs init, which restores the identifiers, loads the parameter store, history and
 * saved logins, and starts a periodic tick. A pushed dialog goes from the store's hook into
 * dialogs_, and the tick moves it to the deferred openings. The context's lock guards the login,
 * the dialog queue and the tick flag, while the start-search entry has a lock of its own.
 */
#include "shell/app_context.h"

#include <unistd.h>

#include "document/auto_fill.h"
#include "document/cache_paths.h"
#include "layout/server_page_reader.h"
#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_messages.h"
#include "net/usage_stats.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "render/font.h"
#include "render/image.h"
#include "render/ui_resources.h"
#include "shell/deployment.h"
#include "shell/ui_app.h"
#include "profile/favorite_store.h"
#include "profile/favorites_import.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "profile/user_lists.h"
#include "profile/user_settings.h"
#include "support/reg_data_store.h"
#include "support/text_codec.h"

namespace {
constexpr const char16_t* kDialogKey = u"lp_dialog";

// Looks the image up at the time of the call, so the result depends on the screen class and skin
// selected then. An index outside the table gives null, because entry() answers with an empty
// entry.
std::shared_ptr<MImage> uiImage(int index) {
    const MUiResourceEntry& e = MUiResources::instance().entry(index);
    if (!e.png || !e.size) return nullptr;
    return MImage::create(e.png, int(e.size));
}
}  // namespace

CString MStringEntry::getText() const {
    std::lock_guard<std::mutex> g(lock_);
    return text_;
}

std::shared_ptr<MImage> MStringEntry::icon() const {
    std::lock_guard<std::mutex> g(lock_);
    if (icon_) return icon_;
    // A failed attempt leaves fallback_ null, so the next call tries again. Once made, the image
    // is kept for good: neither set() nor a later change of the image table replaces it.
    if (!fallback_) fallback_ = uiImage(MAppContext::kSearchImage);
    return fallback_;
}

bool MStringEntry::hasOwnIcon() const {
    std::lock_guard<std::mutex> g(lock_);
    return icon_ != nullptr;
}

void MStringEntry::set(const CString& text, std::shared_ptr<MImage> icon) {
    std::lock_guard<std::mutex> g(lock_);
    text_ = text;
    icon_ = std::move(icon);
}

MAppContext& MAppContext::instance() {
    // The language runs this initialiser once, even when several threads arrive together. The
    // context is registered before init so that code called from init can find it through
    // IAppContext::instance(); calling MAppContext::instance() from there would re-enter the
    // initialiser, which is undefined. The object is never deleted, so its destructor does not run
    // at exit.
    static MAppContext* context = [] {
        auto* c = new MAppContext;
        IAppContext::registerContext(c);
        c->init();
        return c;
    }();
    return *context;
}

MAppContext::~MAppContext() {
    // A context that is not the registered one must leave the registration alone.
    if (&IAppContext::instance() == this) IAppContext::registerContext(nullptr);
    shutdown();
}

std::string MAppContext::programFolder() {
    char buf[4096];
    // readlink writes no terminating zero, so the length has to come from its result.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, size_t(n));
    // "/opt/app/run" gives "/opt/app/". Without a slash rfind returns npos, which plus 1 wraps to
    // 0 and gives an empty string.
    return path.substr(0, path.rfind('/') + 1);
}

void MAppContext::writeSN(const CString& v) {
    platform::RegistryKey key;
    if (key.create(platform::RegRoot::LocalMachine, kRecordStoreKey)) key.setString(u"SN", v);
}

void MAppContext::init() {
    // Displaces only a registered context of some other type; a second MAppContext initialises
    // without taking the registration from the first.
    if (&IAppContext::instance() != this && !dynamic_cast<MAppContext*>(&IAppContext::instance()))
        IAppContext::registerContext(this);
    MRequestParams::buildDeviceParams();
    // The usage counters read what the last run saved.
    MUsageStats::instance().load();
    // Has to come before writeSN(dsn()) and the first-run test below, which both depend on the DSN
    // kept from the last run.
    reloadServerIds();
    IDataStore* db = IDataStore::global();
    CString ext;
    if (db && db->getString(u"EXP", ext)) MRequestParams::set(u"ext_param", ext);
    // Where the counts go: the service's word first, else the deployment's.
    CString stats;
    if (!db || !db->getString(MUsageStats::kEndpointRecord, stats) || stats.IsEmpty())
        stats = MDeployment::instance().get("stats-url");
    MUsageStats::setEndpoint(stats);
    writeSN(dsn());
    // The first run (no service session yet) leaves a shortcut to the portal
    // in the favourites folder, when one is configured.
    if (dsn().IsEmpty()) favorites::writeUrlFile({MFavoriteStore::portalAddress(), CString(), CString(u"vorla")});
    platform::RegistryKey app;
    if (app.create(platform::RegRoot::LocalMachine, kAppKey))
        app.setString(u"HOMEPATH", CString::fromUtf8(programFolder()));
    serverConfig();
    MServerParamStore& store = MServerParamStore::instance();
    store.setItemHook(&MAppContext::onServerParam);
    // Its folder and every level above it, the profile's root included.
    makeFolder(dataFolder());
    store.load(dataFolder());
    // Reads the engine list from the parameter store, so it must follow load.
    startSearchParam();
    if (!MHistoryList::switchedOff()) history_.load();
    // Saved logins: the settings say whether to ask before keeping one.
    MSavedLogins::setPolicyReader([] { return int(MUserSettings::instance().fields().ufpwdset); });
    MSavedLogins::instance().load();
    // The service's pages fill their login forms the same way.
    MServerLoginFill::install([](MHtmlForm* form, MZVPage* page) { MAutoFill::instance().fillForm(form, page); },
                              [](MZVPage* page) { MAutoFill::instance().fillSaved(page); });
    MServerParamStore::instance().setItemHook(&MAppContext::onServerParam);
    {
        // A repeated init goes through the steps above again but returns here, leaving the running
        // timers as they are. The block releases the lock before the timer is set, since the tick
        // takes the same lock.
        std::lock_guard<std::mutex> g(lock_);
        if (ticking_) return;
        ticking_ = true;
    }
    ITimer::set(this, 1000);
    updateTimer_ = std::make_unique<MAutoUpdateTimer>();
}

void MAppContext::shutdown() {
    MServerParamStore::instance().stop(kStoreStopMs);
    removeAll();  // the pages kept by name
    // Saved while the record store is still there.
    MUsageStats::instance().save();
    MServerParamStore::instance().setItemHook(nullptr);
    ITimer::kill(this);
    updateTimer_.reset();
    std::lock_guard<std::mutex> g(lock_);
    // Lets a later init start the tick again.
    ticking_ = false;
}

CString MAppContext::installRoot() { return platform::programFolder(); }

void MAppContext::startSearchParam() {
    const std::vector<MSearchEngine> engines = searchEngines();
    CString text;
    std::shared_ptr<MImage> icon;
    if (!engines.empty()) {
        const uint32_t chosen = MUserSettings::instance().fields().searchEngine;
        const MSearchEngine& engine = engines[chosen < engines.size() ? chosen : 0];
        text = engine.pattern;
        if (!engine.icon.empty()) icon = MImage::create(engine.icon.data(), int(engine.icon.size()));
        int w = 0, h = 0;
        if (icon) icon->getSize(&w, &h);
        // The sizes stay 0 when no image was made, so one test covers both a missing image and one
        // without a usable size.
        if (w <= 0 || h <= 0) icon.reset();
    }
    startSearch_.set(text, std::move(icon));
}

CString MAppContext::fillTemplate(const CString& pattern, const CString& encodedWords) {
    if (pattern.IsEmpty()) return CString();
    // Plain text, never a format: other '%' of the template stay as they are.
    const int at = pattern.Find(u"%s");
    if (at < 0) return pattern;
    // The 2 skips the characters of "%s". With the words "a+b", "q=%s&n=%s" becomes "q=a+b&n=%s":
    // the second mark stays.
    return pattern.Left(at) + encodedWords + pattern.Mid(at + 2);
}

CString MAppContext::searchAddress(const CString& encodedWords) const {
    return fillTemplate(startSearch_.getText(), encodedWords);
}

std::vector<MSearchEngine> MAppContext::searchEngines(const CString& key) {
    std::vector<MSearchEngine> out;
    MPBLinkList list;
    MServerParamStore& store = MServerParamStore::instance();
    // Both lookups fill the same list, so a usable one under key must end the test before the
    // default lookup can overwrite it. A list that is found but empty counts as missing.
    if ((!key.IsEmpty() && store.getValue(key, list) && list.items.size() > 0) ||
        (store.getValue(kStartSearchKey, list) && list.items.size() > 0)) {
        for (int i = 0; i < list.items.size(); ++i) {
            const MPBLinkItem& item = list.items.get(i);
            MSearchEngine e{item.lkname, item.lkurl, {}};
            // The bytes are copied because the list they come from ends with this call.
            e.icon.assign(item.lkdata.data(), item.lkdata.data() + item.lkdata.size());
            out.push_back(std::move(e));
        }
        return out;
    }
    for (const CString& line : MDeployment::instance().all("search-engine")) {
        const int bar = line.Find(u'|');
        // Skips a line without a bar or with nothing before it (bar at 0), and one with no
        // template: "Name|" has its bar at 4 and length 5. Later bars belong to the template.
        if (bar <= 0 || bar + 1 >= line.GetLength()) continue;
        out.push_back(MSearchEngine{line.Left(bar), line.Mid(bar + 1), {}});
    }
    return out;
}

CString MAppContext::saveSValue(const CString& words) {
    // The words are encoded for the address only; the recent list gets them as typed.
    const CString address = searchAddress(urlEncode(words.view()));
    MUserLists::rememberSearchWords(words);
    return address;
}

CString MAppContext::fontMetricSignature(MFont* font) {
    if (!font) return CString();
    CString out(u"1");
    for (int i = 0; i < 5; ++i) {
        // A font of size 16 is measured at 15, 16, 17, 18 and 19. A size with no font adds "0,0"
        // rather than nothing, so the signature keeps its 12 fields and their positions.
        MFont* f = MFontCache::getFont(font->getSize() - 1 + i, 0);
        out += CString::formatted(u",%d,%d", f ? f->getWideCharWidth() : 0, f ? f->getCharWidth(U'i') : 0);
    }
    const bool mono = font->getTextWidth(CString(u"iiiiiiii")).cx == font->getTextWidth(CString(u"wwwwwwww")).cx;
    return out + CString::formatted(u",%d", mono ? 1 : 0);
}

bool MAppContext::acceptId(const char16_t* name, const CString& v) {
    // Exactly 1024 characters still pass. On refusal the setters return early, so the former
    // identifier stays; the log gets the name and length, not the value.
    if (v.GetLength() <= kMaxIdLength) return true;
    MLog::instance()->printf(u"[context] %s of %d characters refused\n", CString(name), v.GetLength());
    return false;
}

void MAppContext::setDSN(const CString& v) {
    if (!acceptId(u"DSN", v)) return;
    // Written only after the length check, so a refused DSN changes neither "SN" nor the member.
    writeSN(v);
    IAppContext::setDSN(v);
}
void MAppContext::setDDN(const CString& v) {
    if (acceptId(u"DDN", v)) IAppContext::setDDN(v);
}
void MAppContext::setDSD(const CString& v) {
    if (acceptId(u"DSD", v)) IAppContext::setDSD(v);
}
void MAppContext::setExtParam(const CString& v) {
    if (acceptId(u"EXP", v)) IAppContext::setExtParam(v);
}

CString MAppContext::login() const {
    std::lock_guard<std::mutex> g(lock_);
    return login_;
}

void MAppContext::setLogin(const CString& v) {
    std::lock_guard<std::mutex> g(lock_);
    login_ = v;
}

void MAppContext::clearServerIds() {
    IAppContext::setDSD(CString());
    // The base setter called next bypasses this class's setDSN, which otherwise writes "SN", so
    // the registry value needs its own call.
    writeSN(CString());
    IAppContext::setDSN(CString());
    IAppContext::setDDN(CString());
}

void MAppContext::clearUserIds() {
    clearLogin();
    writeSN(CString());
    IAppContext::setDSN(CString());
    IAppContext::setDSD(CString());
    IAppContext::setDDN(CString());
    MFavoriteStore::clearOldText();
    MUserLists::clearInputUrls();
}

void MAppContext::reset() {
    clearLogin();
    clearUserIds();
    history_.clear();
}

CString MAppContext::uploadServer() {
    const CString given = IAppContext::uploadServer();
    return given.IsEmpty() ? MDeployment::instance().get("upload-server") : given;
}

// Returns false for other items and true for every dialog, even when it could not be stored or
// there is no context to queue it.
bool MAppContext::onServerParam(const MPBResState& item) {
    if (item.res_code != kDialogKey) return false;
    // The store keeps plain file names: the record goes under the temporary
    // name's last element, which the "file://" address names.
    const CString name = pathFileNameOf(uniqueTempName()) + u".w";
    const CString path = CString(u"file://") + name;
    // The record must be stored before its address is queued, or a tick could open a page that is
    // not there yet.
    if (!MServerParamStore::instance().setValue(name, item)) return true;
    auto* self = dynamic_cast<MAppContext*>(&IAppContext::instance());
    if (!self) return true;
    std::lock_guard<std::mutex> g(self->lock_);
    self->dialogs_.push_back(CString(u"ext:bo:ext:lp:") + path);
    return true;
}

int MAppContext::queuedDialogs() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(dialogs_.size() + deferred_.pending());
}

int MAppContext::openQueuedDialogs() {
    std::deque<CString> due;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Taking the whole queue at once keeps its order and lets the hook add more while these
        // are handed over. The lock does not cover deferred_, which is why this belongs on the UI
        // thread.
        due.swap(dialogs_);
    }
    for (const CString& url : due) deferred_.add(std::make_unique<MPendingOpen>(url));
    return int(due.size());
}

int MAppContext::onTimer(int, intptr_t) {
    openQueuedDialogs();
    return 1;
}

// ---- the clipboard

void MAppContext::copyToClipboard(const CString& text) {
    if (!text.IsEmpty()) MUserLists::addCpdEntry(text);
    // Without a main view the clipboard stays as it was, though the text is already in the list.
    if (platform::UiWindow* v = MUIApp::instance().mainView()) v->backend().setClipboardText(text.str());
}

CString MAppContext::getClipboardText() {
    platform::UiWindow* v = MUIApp::instance().mainView();
    // An empty result can also mean that there is no main view.
    return v ? CString(v->backend().clipboardText()) : CString();
}
