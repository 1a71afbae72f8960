// The process-wide record store: the registry store behind one lock.
//
// The UI thread, load jobs and download threads all read and write records,
// so the store the application publishes serialises every primitive on one
// recursive lock. The composite helpers (getString: size then read;
// readObject) hold the same lock across their steps, so they never see a
// record that another thread rewrote between the two.
#pragma once

#include <memory>

#include "support/reg_data_store.h"
#include "support/ref_data.h"

class MSyncDataStore : public IDataStore {
public:
    // rootPath: the application's key under HKEY_LOCAL_MACHINE (opened or
    // created); subkey: the record store's key, opened on the inner store.
    MSyncDataStore(const CString& rootPath, const CString& subkey);
    ~MSyncDataStore() override;

    // Creates the process-wide instance once and publishes it as
    // IDataStore::global(); later calls keep the first one.
    static MSyncDataStore* create(const CString& rootPath, const CString& subkey);
    static MSyncDataStore* instance();
    // Unpublishes and frees the instance (at exit, and in tests that reopen
    // the registry).
    static void destroy();

    // The inner store was opened at construction: does nothing, answers 0.
    int open(const CString& name) override;
    int size(const CString& key) override;
    bool read(const CString& key, void* buffer, int length) override;
    bool write(const CString& key, const void* bytes, int length) override;
    bool remove(const CString& key) override;
    bool removeAll() override;
    bool getString(const CString& key, CString& out) override;
    bool setString(const CString& key, const CString& text) override;
    bool writeObject(const CString& key, const Ibuf& buffer) override;
    bool readObject(const CString& key, Ibuf& buffer) override;

    MRegKey& rootKey() { return rootKey_; }

private:
    std::unique_ptr<IDataStore> inner_;
    MRegKey rootKey_;
    tovalib::MLock lock_;
};
