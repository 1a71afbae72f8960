#include "shell/app_context.h"

#include <unistd.h>

#include "document/cache_paths.h"
#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_messages.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/reg_data_store.h"

namespace {
constexpr const char16_t* kDialogKey = u"lp_dialog";
}

MAppContext& MAppContext::instance() {
    static MAppContext* context = [] {
        auto* c = new MAppContext;
        IAppContext::registerContext(c);
        c->init();
        return c;
    }();
    return *context;
}

MAppContext::~MAppContext() {
    if (&IAppContext::instance() == this) IAppContext::registerContext(nullptr);
    shutdown();
}

std::string MAppContext::programFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

void MAppContext::writeSN(const CString& v) {
    platform::RegistryKey key;
    if (key.create(platform::RegRoot::LocalMachine, kRecordStoreKey)) key.setString(u"SN", v);
}

void MAppContext::init() {
    if (&IAppContext::instance() != this && !dynamic_cast<MAppContext*>(&IAppContext::instance()))
        IAppContext::registerContext(this);
    MRequestParams::buildDeviceParams();
    reloadServerIds();
    IDataStore* db = IDataStore::global();
    CString ext;
    if (db && db->getString(u"EXP", ext)) MRequestParams::set(u"ext_param", ext);
    writeSN(dsn());
    platform::RegistryKey app;
    if (app.create(platform::RegRoot::LocalMachine, kAppKey))
        app.setString(u"HOMEPATH", CString::fromUtf8(programFolder()));
    serverConfig();
    // The stored parameters and pages live in the data folder; the update
    // runs that refresh them are scheduled elsewhere.
    MServerParamStore::instance().open(platform::programFolder() + u"CDDATA\\");
    MServerParamStore::instance().setItemHook(&MAppContext::onServerParam);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ticking_) return;
        ticking_ = true;
    }
    ITimer::set(this, 1000);
    updateTimer_ = std::make_unique<MAutoUpdateTimer>();
}

void MAppContext::shutdown() {
    MServerParamStore::instance().setItemHook(nullptr);
    ITimer::kill(this);
    updateTimer_.reset();
    std::lock_guard<std::mutex> g(lock_);
    ticking_ = false;
}

bool MAppContext::acceptId(const char16_t* name, const CString& v) {
    if (v.GetLength() <= kMaxIdLength) return true;
    MLog::instance()->printf(u"[context] %s of %d characters refused\n", CString(name), v.GetLength());
    return false;
}

void MAppContext::setDSN(const CString& v) {
    if (!acceptId(u"DSN", v)) return;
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
    if (IDataStore* db = IDataStore::global()) {
        db->setString(u"FAV", CString());
        db->setString(u"IUL", CString());
    }
}

void MAppContext::reset() {
    clearLogin();
    clearUserIds();
    // The visit history joins here once the program keeps one.
}

bool MAppContext::onServerParam(const MPBResState& item) {
    if (item.res_code != kDialogKey) return false;
    // The store keeps plain file names: the record goes under the temporary
    // name's last element, which the "file://" address names.
    const CString name = pathFileNameOf(uniqueTempName()) + u".w";
    const CString path = CString(u"file://") + name;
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
        due.swap(dialogs_);
    }
    for (const CString& url : due) deferred_.add(std::make_unique<MPendingOpen>(url));
    return int(due.size());
}

int MAppContext::onTimer(int, intptr_t) {
    openQueuedDialogs();
    return 1;
}
