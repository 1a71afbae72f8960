// Favourites from a folder of link files: ".url" shortcuts
// ("[InternetShortcut]" with a "URL=" line) and freedesktop link entries
// (".desktop" with Type=Link and URL=). The folder's own files have no
// folder; each sub-folder names the folder of the files directly in it
// (one level down, no deeper). By default the folder is the user's desktop
// folder (XDG_DESKTOP_DIR of xdg-user-dirs' user-dirs.dirs, else
// ~/Desktop); the registry value "FavoritesFolder" (REG_SZ, HKLM
// "Software\DU_VUZ") names another.
//
// Files are untrusted: each is read up to kMaxFileBytes (larger ones are
// skipped), as UTF-8 when it is valid UTF-8 and as code page 936
// otherwise; at most kMaxEntries names of a folder are looked at and at
// most kMaxRecords records come back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"

struct FavoriteImportRecord {
    CString url;
    CString folder;  // empty: the top; empty url and folder: a folder record
    CString name;
};

namespace favorites {

inline constexpr int64_t kMaxFileBytes = 65536;
inline constexpr int kMaxEntries = 2000;
inline constexpr int kMaxRecords = 1000;
inline constexpr const char16_t* kFolderValue = u"FavoritesFolder";

// Reads one link file's bytes; its name decides the kind (".url" or
// ".desktop", at the end, in any letter case). False when it is not a link
// file or holds no address.
bool parseLinkFile(std::string_view bytes, const CString& fileName, FavoriteImportRecord& out);

// The records of the folder (a native path), then one folder record per
// folder named, then "wsp" schemes in any case turned into "http".
void importFromFolder(const std::string& folder, std::vector<FavoriteImportRecord>& out);
// The same for the configured folder (or the desktop folder).
void importIeFavorites(std::vector<FavoriteImportRecord>& out);
std::string favoritesFolder();
// The user's desktop folder; empty when there is none (no HOME, or
// user-dirs.dirs sets it to the home folder itself).
std::string desktopFolder();

// The standard shortcut text for the address.
std::string shortcutText(const CString& url);
// Writes "<name>.url" into the configured folder; false when no folder is
// configured, the name is not one file name, there is no address, or
// writing failed.
bool writeUrlFile(const FavoriteImportRecord& record);

}  // namespace favorites
