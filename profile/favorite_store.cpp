#include "profile/favorite_store.h"

#include <mutex>

#include "profile/favorite_list.h"
#include "support/records.h"
#include "support/reg_data_store.h"

namespace {
std::mutex gAddressLock;
CString gPortal;
CString gSearchOrigin(u"http://search.vorla.example");
}  // namespace

bool MFavoriteStore::loadFavorites(MFavoriteList& list) {
    IDataStore* db = IDataStore::global();
    if (!db) return false;
    RecordReader in;
    if (db->readObject(u"FAVX", in)) {
        list.decode(in);
        return true;
    }
    CString text;
    // An emptied "FAV" (migrated, or cleared with the user's data) is none.
    if (!db->getString(u"FAV", text) || text.IsEmpty()) return false;
    list.parseFavText(text);
    // The migrated list is kept before the old text goes, so a caller that
    // loads into a list of its own and never saves loses no bookmark.
    if (saveFavoritesX(list)) db->setString(u"FAV", CString());
    return true;
}

bool MFavoriteStore::saveFavoritesX(const MFavoriteList& list) {
    IDataStore* db = IDataStore::global();
    if (!db) return false;
    RecordWriter out;
    list.encode(out);
    return db->writeObject(u"FAVX", out);
}

CString MFavoriteStore::favoritesUploadText() {
    MFavoriteList list;
    loadFavorites(list);
    return CString(u"Name|Parent|URL`") + list.toText();
}

bool MFavoriteStore::saveFavorites(const MFavoriteRecord& record, bool* writeFailed) {
    // A load job's bookmark and the user's own may come at once: one
    // read-add-write at a time, so neither is lost.
    static std::mutex addLock;
    std::lock_guard<std::mutex> g(addLock);
    MFavoriteList list;
    loadFavorites(list);
    if (!list.addCopy(record)) return false;
    if (!record.isUrlEmpty()) list.ensureFolder(record.folder);
    const bool written = saveFavoritesX(list);
    if (writeFailed) *writeFailed = !written;
    return written;
}

void MFavoriteStore::setPortalAddress(const CString& url) {
    std::lock_guard<std::mutex> g(gAddressLock);
    gPortal = url;
}

CString MFavoriteStore::portalAddress() {
    std::lock_guard<std::mutex> g(gAddressLock);
    return gPortal;
}

void MFavoriteStore::setSearchOrigin(const CString& origin) {
    std::lock_guard<std::mutex> g(gAddressLock);
    gSearchOrigin = origin;
}

CString MFavoriteStore::defaultSearchAddress() {
    std::lock_guard<std::mutex> g(gAddressLock);
    return gSearchOrigin + u"/b?id=baidu";
}

void MFavoriteStore::clearOldText() {
    if (IDataStore* db = IDataStore::global()) db->setString(u"FAV", CString());
}

void MFavoriteStore::loadDefaultFavorites() {
    MFavoriteRecord portal;
    portal.name = u"Mobile browser VORLA";
    portal.url = portalAddress();
    portal.direct = 1;
    if (!portal.url.IsEmpty()) saveFavorites(portal);
    MFavoriteRecord search;
    search.name = u"Web search";
    search.url = defaultSearchAddress();
    saveFavorites(search);
}
