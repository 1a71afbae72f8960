// The locked process-wide record store (see sync_data_store.h).
#include "support/sync_data_store.h"

#include <mutex>

namespace {

// Covers creating, fetching and destroying the instance, not its use. The pointers handed out
// outlive the lock, so destroy() may run only when no thread still uses one.
std::mutex g_createLock;
MSyncDataStore* g_instance = nullptr;  // guarded by g_createLock

}  // namespace

MSyncDataStore::MSyncDataStore(const CString& rootPath, const CString& subkey) {
    // The store is opened through its concrete type, then kept as an IDataStore, which is all the
    // forwarding methods need.
    auto inner = std::make_unique<MRegDataStore>();
    inner->open(subkey);
    inner_ = std::move(inner);
    rootKey_.create(rootPath, platform::RegRoot::LocalMachine);
}

MSyncDataStore::~MSyncDataStore() = default;

// The arguments matter only on the call that creates the instance. Publishing happens under the
// same lock, so two threads starting together cannot build two stores.
MSyncDataStore* MSyncDataStore::create(const CString& rootPath, const CString& subkey) {
    std::lock_guard<std::mutex> g(g_createLock);
    if (!g_instance) {
        g_instance = new MSyncDataStore(rootPath, subkey);
        IDataStore::setGlobal(g_instance);
    }
    return g_instance;
}

MSyncDataStore* MSyncDataStore::instance() {
    std::lock_guard<std::mutex> g(g_createLock);
    return g_instance;
}

void MSyncDataStore::destroy() {
    std::lock_guard<std::mutex> g(g_createLock);
    if (!g_instance) return;
    // Unpublished before the delete, so global() does not keep a freed pointer. A different store
    // set in the meantime stays in place.
    if (IDataStore::global() == g_instance) IDataStore::setGlobal(nullptr);
    delete g_instance;
    g_instance = nullptr;
}

int MSyncDataStore::open(const CString&) { return 0; }

// The lock is released on return. A caller that takes the size and then reads can meet a changed
// record in between; getString and readObject avoid that.
int MSyncDataStore::size(const CString& key) {
    tovalib::MLockGuard guard(lock_);
    return inner_->size(key);
}

bool MSyncDataStore::read(const CString& key, void* buffer, int length) {
    tovalib::MLockGuard guard(lock_);
    return inner_->read(key, buffer, length);
}

bool MSyncDataStore::write(const CString& key, const void* bytes, int length) {
    tovalib::MLockGuard guard(lock_);
    return inner_->write(key, bytes, length);
}

bool MSyncDataStore::remove(const CString& key) {
    tovalib::MLockGuard guard(lock_);
    return inner_->remove(key);
}

bool MSyncDataStore::removeAll() {
    tovalib::MLockGuard guard(lock_);
    return inner_->removeAll();
}

// The composites run the shared bodies on this object's locked primitives,
// holding the (recursive) lock across them.
bool MSyncDataStore::getString(const CString& key, CString& out) {
    tovalib::MLockGuard guard(lock_);
    // The qualified name is essential: a plain getString call would be virtual and call this
    // method again without end.
    return IDataStore::getString(key, out);
}

bool MSyncDataStore::setString(const CString& key, const CString& text) {
    tovalib::MLockGuard guard(lock_);
    return IDataStore::setString(key, text);
}

bool MSyncDataStore::writeObject(const CString& key, const Ibuf& buffer) {
    tovalib::MLockGuard guard(lock_);
    return IDataStore::writeObject(key, buffer);
}

bool MSyncDataStore::readObject(const CString& key, Ibuf& buffer) {
    tovalib::MLockGuard guard(lock_);
    return IDataStore::readObject(key, buffer);
}
