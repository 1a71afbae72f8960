// Paths, files and folders for the engine, over the platform's file layer.
//
// Paths are device paths: absolute, backslash-separated, no drive letters
// ("\My Documents\a.txt"); the platform maps them below the profile folder.
// The path functions are pure string work on backslashes. The file functions
// report failure as false / -1 and never throw. Tree deletion never follows
// symbolic links, and unique names are reserved by creating the file
// exclusively, so two downloads never get the same name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/files.h"

// ---- paths -------------------------------------------------------------------

bool hasTrailingBackslash(const CString& path);
// The path itself when it ends with a backslash, else the text up to and
// including the last backslash; false when there is none.
bool pathDirectory(CString& out, const CString& path);
// The text after the last backslash (the whole path without one); empty and
// false when the path ends with a backslash.
bool pathFileName(CString& out, const CString& path);
// The text after the last "." of the file name when that dot is not the
// name's first character; else empty and false.
bool pathExtension(CString& out, const CString& path);
// The folder above the one holding the last element, with its trailing
// backslash ("\a\b\c.txt" gives "\a\"); empty and false with fewer than two
// backslashes.
bool pathParentDirectory(CString& out, const CString& path);
CString pathDirectoryOf(const CString& path);
CString pathFileNameOf(const CString& path);
CString pathExtensionOf(const CString& path);
// The lower-cased extension is jpg, png, gif or bmp.
bool isImageFileName(const CString& path);

// Removes / : * ? " < > | CR and LF; an empty result becomes "\". Keeps "\",
// so it suits folder paths; names from the network need sanitizeLeafName.
CString sanitizeFileName(const CString& name);
// A name that can only ever be a plain entry of one folder: also strips "\",
// NUL and every control character (the direction controls and marks too),
// leading dots and blanks; an empty result
// (or "." / "..") becomes `fallback`. A name longer than a folder entry can
// hold is shortened before its extension.
CString sanitizeLeafName(const CString& name, const CString& fallback = u"download");

// ---- files -------------------------------------------------------------------

bool fileOpenForRead(platform::File& file, const CString& path);
// Creates or truncates.
bool fileOpenForWrite(platform::File& file, const CString& path);
// The whole file. False for a missing, unreadable or empty file, and for one
// larger than maxBytes (nothing is allocated for it then).
bool fileReadAll(const CString& path, std::string& out, int64_t maxBytes = int64_t(256) << 20);
// Creates (or truncates) the file and writes the bytes; with `append` an
// existing file keeps its content and the bytes go to its end.
bool fileWrite(const CString& path, const void* bytes, int64_t n, bool append = false);
// Size in bytes, -1 when it cannot be opened (or is a folder).
int64_t fileSize(const CString& path);
// Deletes a file; false on failure.
bool fileRemove(const CString& path);
bool fileDelete(const CString& path);
// Renames; never replaces an existing target (false then).
bool fileRename(const CString& from, const CString& to);
// Removes an empty folder.
bool dirRemove(const CString& path);
// A file or folder of that name exists.
bool fileExists(const CString& path);
// A plain folder: its attributes are exactly the directory bit.
bool dirExists(const CString& path);
// Creates one level (trailing backslashes ignored); true when the folder
// exists afterwards.
bool dirCreate(const CString& path);
// Creates every missing level.
bool dirCreatePath(const CString& path);
// Deletes a folder and everything below it. Symbolic links are removed, never
// followed. False at the first failure.
bool dirDeleteTree(const CString& path);
// Deletes the files of a folder (not its subfolders), then the folder itself.
bool dirEmpty(const CString& path);
// Deletes up to maxCount files (not folders) matching "folder\pattern", in
// listing order; answers how many were deleted.
int deleteFilesMatching(const CString& pattern, int maxCount);
// A path that did not exist: the path itself, else "name(1).ext",
// "name(2).ext" ... With `reserve` the chosen name is created as an empty
// file (exclusively, so racing callers get different names) when its folder
// exists. Empty when no free name was found in 10000 tries.
CString uniqueFileName(const CString& path, bool reserve = true);

// ---- listing -----------------------------------------------------------------

struct FinderEntry {
    CString name;
    CString folder;  // without a trailing backslash
    int isFile = 0;  // 1 for a file, 0 for a folder
    int64_t size = 0;
    uint32_t attributes = 0;
};

class FileFinder {
public:
    // sizeLimit > 0 skips files larger than it.
    explicit FileFinder(const CString& folder, int64_t sizeLimit = 0);
    ~FileFinder() { close(); }
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // The next entry (hidden and system entries skipped; folders only with
    // includeDirs); false at the end.
    bool next(FinderEntry& entry, bool includeDirs = true);
    // The next file as a full path (folder, backslash, name).
    bool nextPath(CString& out);
    void close();

private:
    CString folder_;
    int64_t sizeLimit_;
    platform::FileFind find_;
    bool started_ = false;
    bool done_ = false;
};

// The names of a folder's entries (files and folders) except hidden, system
// and ROM ones; `names` is cleared first.
bool listDirectory(const CString& path, std::vector<CString>& names);
// The entries of a folder in listing order, at most `limit` of them (0 or
// less: all). "." and ".." are not listed.
bool listDirectory(const CString& folder, std::vector<FinderEntry>& entries, int limit = 0);
// The file listed just before (next false) or after (next true) `path` in its
// folder (files only, names compared ignoring ASCII case). False when the
// file is not listed or has no successor; the first file's predecessor is
// empty (true).
bool neighbourFile(CString& out, const CString& path, bool next);
