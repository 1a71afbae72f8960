/*
 * Supplies the built-in phone library and application context, each used until a replacement is
 * registered. A server id that is set goes to its member, to the record store when there is one,
 * and to the request parameters; reloadServerIds() goes the other way, from the records to the
 * members and parameters. The upload server text and the server configuration are kept once per
 * process.
 */
#include "net/service_context.h"

#include <atomic>
#include <cstring>

#include "net/request_params.h"
#include "net/server_config.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"

// ---- companion library ----

int VorlaInfApi::getBid(CString& out) {
    out.Empty();
    return 0;
}
CString VorlaInfApi::getImei() { return CString(); }
CString VorlaInfApi::getImsi() { return CString(); }
CString VorlaInfApi::getSmsNo() { return CString(); }

namespace {
std::atomic<VorlaInfApi*> gApi{nullptr};
std::atomic<IAppContext*> gContext{nullptr};
}  // namespace

VorlaInfApi& VorlaInfApi::instance() {
    static VorlaInfApi builtIn;
    VorlaInfApi* p = gApi.load(std::memory_order_acquire);
    return p ? *p : builtIn;
}
// The pointer is not owned: the object must outlive its use, and null brings the built-in one
// back. The release store pairs with the acquire load in instance(), so readers see a fully
// constructed object.
void VorlaInfApi::registerApi(VorlaInfApi* api) { gApi.store(api, std::memory_order_release); }

// ---- application context ----

void IAppContext::store(const char16_t* record, const char16_t* param, CString& member, const CString& v) {
    {
        std::lock_guard<std::mutex> g(m_);
        member = v;
    }
    // m_ is already released here, so it is not held during calls into the store. Without a store
    // the value still reaches the request parameters.
    if (IDataStore* db = IDataStore::global()) db->setString(record, v);
    MRequestParams::set(param, v);
}

CString IAppContext::dsn() {
    std::lock_guard<std::mutex> g(m_);
    return dsn_;
}
CString IAppContext::ddn() {
    std::lock_guard<std::mutex> g(m_);
    return ddn_;
}
CString IAppContext::dsd() {
    std::lock_guard<std::mutex> g(m_);
    return dsd_;
}
CString IAppContext::ext() {
    std::lock_guard<std::mutex> g(m_);
    return ext_;
}
void IAppContext::setDSN(const CString& v) { store(u"DSN", u"sn", dsn_, v); }
void IAppContext::setDDN(const CString& v) { store(u"DDN", u"dn", ddn_, v); }
void IAppContext::setDSD(const CString& v) { store(u"DSD", u"sd", dsd_, v); }
// No member holds this value, and reloadServerIds() does not read "EXP" back.
void IAppContext::setExtParam(const CString& v) {
    if (IDataStore* db = IDataStore::global()) db->setString(u"EXP", v);
    MRequestParams::set(u"ext_param", v);
}
void IAppContext::setExt(const CString& v) {
    std::lock_guard<std::mutex> g(m_);
    ext_ = v;
}

namespace {
std::mutex gUploadLock;
CString gUploadServer;
}  // namespace

CString IAppContext::uploadServer() {
    std::lock_guard<std::mutex> g(gUploadLock);
    return gUploadServer;
}

void IAppContext::setUploadServer(const CString& text) {
    std::lock_guard<std::mutex> g(gUploadLock);
    gUploadServer = text;
}

void IAppContext::reloadServerIds() {
    IDataStore* db = IDataStore::global();
    if (!db) return;
    struct Id {
        const char16_t* record;
        const char16_t* param;
        CString* member;
    } ids[] = {{u"DSN", u"sn", &dsn_}, {u"DSD", u"sd", &dsd_}, {u"DDN", u"dn", &ddn_}};
    for (const Id& id : ids) {
        CString v;
        // An id without a record keeps its current member and parameter.
        if (!db->getString(id.record, v)) continue;
        {
            std::lock_guard<std::mutex> g(m_);
            *id.member = v;
        }
        MRequestParams::set(id.param, v);
    }
}

MServerConfig& IAppContext::serverConfig() {
    // One for the process; created with its defaults on first use.
    static MServerConfig* config = [] {
        // Not deleted, so it stays usable while static objects are destroyed at exit. Concurrent
        // first callers wait until loadDefaults() has finished.
        auto* c = new MServerConfig;
        c->loadDefaults();
        return c;
    }();
    return *config;
}

IAppContext& IAppContext::instance() {
    static IAppContext builtIn;
    IAppContext* p = gContext.load(std::memory_order_acquire);
    return p ? *p : builtIn;
}
void IAppContext::registerContext(IAppContext* context) { gContext.store(context, std::memory_order_release); }

bool IAppContext::addBookmark(const MFavoriteRecord&) { return false; }
