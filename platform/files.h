// Files, folders and device paths.
//
// The engine names files by device paths: absolute, backslash-separated, no
// drive letters ("\My Documents\a.txt"). A device path maps below the profile
// folder: "\" is <profile>/root/, backslashes become slashes (a path without
// the leading backslash maps the same way). A path that
// already starts with "/" is a native path and is used as it stands (tests,
// configuration) up to its first backslash; elements joined to it with
// backslashes are elements inside it, so a native folder + "\" + name is a
// file in that folder. A ".." element makes a device path (or such a joined
// part) invalid (every operation on it fails), so no name can reach outside
// the root.
// The file system is case-sensitive here, unlike the device's: names must be
// spelled the way they were created.
//
// Every operation reports failure as false or -1 and never throws.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cstring.h"

namespace platform {

// --- Process-wide configuration -------------------------------------------

// The profile folder (native path). Default: $XDG_DATA_HOME/vorla, else
// ~/.local/share/vorla. Set it before anything opens files or the registry.
void setProfileFolder(const std::string& nativeDir);
std::string profileFolder();
// The program folder as a device path with a trailing backslash (the install
// root that holds "Cache\" and "temp\"). Default "\Program Files\vorla\".
void setProgramFolder(const CString& devicePath);
CString programFolder();

// The native path of a device or native path; empty when the path is empty
// or invalid (a ".." element, a NUL character).
std::string nativePath(const CString& path);

// --- Attributes -------------------------------------------------------------

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;  // never reported (see below)
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// A plain directory is exactly kAttrDirectory; every other entry (files,
// devices, sockets) is exactly kAttrNormal. Dot-files are not marked hidden:
// the device had no such convention and callers test directories by
// equality. Symbolic links report what they point to.
uint32_t fileAttributes(const CString& path);
// Clears read-only and similar bits (the file becomes owner-writable).
bool setNormalAttributes(const CString& path);

// --- Whole-file and folder operations ----------------------------------------

bool pathExists(const CString& path);  // file or directory (follows links)
bool isDirectory(const CString& path);
// Like the above but never follows a final symbolic link: a link is
// neither a directory nor followed, so tree deletion stays inside the tree.
bool isLink(const CString& path);
bool isRealDirectory(const CString& path);  // a directory and not a link

bool deleteFile(const CString& path);       // files and links, not directories
bool removeDirectory(const CString& path);  // empty directories only
bool createDirectory(const CString& path);  // one level; false when it exists
// Renames a file or directory; fails when `to` exists (never replaces).
bool moveFile(const CString& from, const CString& to);
// Creates an empty file only when nothing of that name exists (O_EXCL): the
// way to reserve a unique name.
bool createNewFile(const CString& path);
// Size in bytes, -1 when the path cannot be inspected or is a directory.
int64_t fileSize(const CString& path);
// Free bytes for an unprivileged user on the volume that holds the path
// (or its nearest existing parent); -1 on failure.
int64_t freeDiskSpace(const CString& path);

// --- Open files ----------------------------------------------------------------

class File {
public:
    enum Mode {
        Read,       // existing file, reading
        Write,      // create or truncate, writing
        Append,     // create if missing, writing at the end
        ReadWrite,  // existing file, both
    };
    enum Origin { Begin, Current, End };

    File() = default;
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;

    bool open(const CString& path, Mode mode);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Bytes read (0 at the end), -1 on error. Retries interrupted calls;
    // a short count means the end of the file.
    int64_t read(void* buf, int64_t n);
    // Writes all n bytes; false on error.
    bool write(const void* buf, int64_t n);
    // The new position, -1 on error.
    int64_t seek(int64_t offset, Origin origin = Begin);
    int64_t position() const;
    int64_t size() const;
    bool flush();  // fsync
    bool truncate(int64_t size);

private:
    int fd_ = -1;
};

// --- Finding files ---------------------------------------------------------------

struct FindData {
    CString name;  // the entry's name, no folder
    uint32_t attributes = 0;
    uint64_t size = 0;  // 0 for directories
};

// Lists a folder's entries whose names match a wildcard pattern:
// "folder\*.txt". "*" matches any run of characters and "?" one; "*.*" and
// "*" match every name, with or without a dot. Wildcard matching ignores
// ASCII case, as the device's did; a pattern without wildcards finds that one
// entry by its exact (case-sensitive) name. "." and ".." are never returned,
// nor names a device path cannot carry (not valid UTF-8, or holding a
// backslash or a control character); the order is the folder's own order.
class FileFind {
public:
    FileFind() = default;
    ~FileFind() { close(); }
    FileFind(const FileFind&) = delete;
    FileFind& operator=(const FileFind&) = delete;

    // Opens the folder and gives the first match; false when nothing matches
    // or the folder cannot be read.
    bool first(const CString& pattern, FindData& out);
    bool next(FindData& out);
    void close();

private:
    bool advance(FindData& out);
    void* dir_ = nullptr;  // DIR*
    std::string folder_;
    std::u16string pattern_;
    bool single_ = false;
};

// Whether `name` matches the wildcard pattern with the rules above.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name);

}  // namespace platform
