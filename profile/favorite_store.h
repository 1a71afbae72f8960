// MFavoriteStore: the bookmarks as the record store keeps them. There is no
// long-lived list: every user loads the stored list into a list of its own,
// changes it and writes the whole list back (the last writer wins).
//
// loadFavorites reads "FAVX"; without it, an older "FAV" text is read,
// written as "FAVX" and only then emptied (a reader that never saves loses
// nothing); false when neither exists.
//
// The two built-in bookmarks point at the portal (the program's demo site
// unless configured; none when empty) and at the web-search address, whose
// origin the upper layers may set.
#pragma once

#include "platform/cstring.h"

class MFavoriteList;
struct MFavoriteRecord;

class MFavoriteStore {
public:
    static bool loadFavorites(MFavoriteList& list);
    static bool saveFavoritesX(const MFavoriteList& list);
    // What "upload bookmarks" sends: the header "Name|Parent|URL", a grave
    // accent, then the stored list in its text form.
    static CString favoritesUploadText();
    // Adds the record to the stored list unless an equal one is there (and
    // the folder a bookmark names); true when it was added and written.
    // `writeFailed` (optional) is set when it was new but not written.
    static bool saveFavorites(const MFavoriteRecord& record, bool* writeFailed = nullptr);
    // The two built-in bookmarks, each unless already there.
    static void loadDefaultFavorites();
    // Empties the older "FAV" text (cleared with the user's ids); "FAVX"
    // stays.
    static void clearOldText();

    static void setPortalAddress(const CString& url);
    static CString portalAddress();
    static void setSearchOrigin(const CString& origin);
    static CString defaultSearchAddress();
};
