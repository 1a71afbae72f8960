// Files and device paths over POSIX (see files.h).
//
// Device paths are split on backslashes (and slashes), empty and "." elements
// are dropped, ".." makes the path invalid, and the rest is joined below
// <profile>/root. Rename without replacing uses renameat2(RENAME_NOREPLACE),
// falling back to link + unlink for files where the file system lacks it.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// Worker threads (device queries, loads) may still ask for the folders while
// the process exits, so the settings outlive the static destructors.
struct FolderConfig {
    // Guards the three fields below. The accessors hold it for their whole body and return copies,
    // so a caller never keeps a reference into the shared settings.
    std::mutex lock;
    std::string profile;
    // False until a profile is set or first asked for. From then on the stored path stands, and
    // later changes to the environment have no effect on it.
    bool profileSet = false;
    CString programFolder{u"\\Program Files\\vorla\\"};
};
FolderConfig& config() {
    static FolderConfig* c = new FolderConfig;
    return *c;
}

// A relative or empty XDG_DATA_HOME is passed over: "data" falls through to HOME, while "/data"
// gives "/data/vorla". Without a usable HOME the profile lands in /tmp/vorla.
std::string defaultProfile() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/vorla";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/vorla";
    return "/tmp/vorla";
}

}  // namespace

void setProfileFolder(const std::string& nativeDir) {
    FolderConfig& c = config();
    std::lock_guard<std::mutex> g(c.lock);
    // Trailing slashes go because nativePath appends "/root" to this: "/data//" is kept as
    // "/data". A lone "/" stays, so the profile does not turn into an empty string.
    c.profile = nativeDir;
    while (c.profile.size() > 1 && c.profile.back() == '/') c.profile.pop_back();
    c.profileSet = true;
}

std::string profileFolder() {
    FolderConfig& c = config();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.profileSet) {
        // The default is worked out on first use and under the same lock, so threads asking at the
        // same time agree on one folder. A later setProfileFolder still replaces it.
        c.profile = defaultProfile();
        c.profileSet = true;
    }
    return c.profile;
}

void setProgramFolder(const CString& devicePath) {
    FolderConfig& c = config();
    std::lock_guard<std::mutex> g(c.lock);
    c.programFolder = devicePath;
    // The empty test must come first, since the index would otherwise be -1. An empty path becomes
    // "\", the root of the device paths.
    if (c.programFolder.IsEmpty() || c.programFolder[c.programFolder.GetLength() - 1] != u'\\')
        c.programFolder += u'\\';
}

CString programFolder() {
    FolderConfig& c = config();
    std::lock_guard<std::mutex> g(c.lock);
    return c.programFolder;
}

// Builds the result element by element, each one added behind a "/", so the separators in the
// input never reach the output. "\a\\.\b" has the elements "", "a", "", "." and "b" and gives
// <profile>/root/a/b. An empty result means failure, and the operations below test for it before
// they touch the file system.
std::string nativePath(const CString& path) {
    std::u16string_view p = path.view();
    if (p.empty()) return {};
    // The system calls take C strings, so a NUL would cut the path short and make it name a
    // different file.
    if (p.find(u'\0') != std::u16string_view::npos) return {};
    std::string out;
    size_t i = 0;
    if (p[0] == u'/') {
        // A native path stands as it is up to its first backslash; what a
        // caller joined to it with backslashes (a store's folder + "\" +
        // name) is elements inside it, under the device path's rules.
        size_t slash = p.find(u'\\');
        // Without a backslash, slash is npos and substr takes the whole path, which is returned
        // with no check of its elements.
        out = utf16ToUtf8(p.substr(0, slash));
        if (slash == std::u16string_view::npos) return out;
        while (!out.empty() && out.back() == '/') out.pop_back();
        // The loop goes on after the first backslash. The prefix has lost its trailing slashes
        // because each element brings its own: "/tmp/" joined with "\a" gives "/tmp/a", not
        // "/tmp//a".
        i = slash + 1;
    } else {
        out = profileFolder() + "/root";
    }
    // A slash separates elements here as well as a backslash, so a ".." hidden behind either is
    // seen and refused.
    while (i <= p.size()) {
        size_t j = i;
        while (j < p.size() && p[j] != u'\\' && p[j] != u'/') ++j;
        std::u16string_view part = p.substr(i, j - i);
        if (part == u"..") return {};
        if (!part.empty() && part != u".") {
            out += '/';
            out += utf16ToUtf8(part);
        }
        if (j >= p.size()) break;
        i = j + 1;
    }
    // out is empty here when a native prefix was nothing but slashes and no element followed, as
    // in "/\". That means the root, and an empty string would read as an invalid path.
    return out.empty() ? "/" : out;
}

uint32_t fileAttributes(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    if (n.empty() || stat(n.c_str(), &st) != 0) return kInvalidAttributes;
    return S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
}

bool setNormalAttributes(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    if (n.empty() || stat(n.c_str(), &st) != 0) return false;
    // Keeps the existing permission bits and adds read and write for the owner: 0444 becomes 0644,
    // and 0755 stays as it is.
    return chmod(n.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

bool pathExists(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    return !n.empty() && stat(n.c_str(), &st) == 0;
}

bool isDirectory(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    return !n.empty() && stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a link whose target is gone still counts here, while
// pathExists says false for it.
bool isLink(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    return !n.empty() && lstat(n.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRealDirectory(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    return !n.empty() && lstat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool deleteFile(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    // With lstat a link to a directory is not a directory, so the link is unlinked and its target
    // stays untouched.
    if (n.empty() || lstat(n.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(n.c_str()) == 0;
}

bool removeDirectory(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    // The counterpart of the test in deleteFile: a link to a directory is refused here and has to
    // go through deleteFile.
    if (n.empty() || lstat(n.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return rmdir(n.c_str()) == 0;
}

bool createDirectory(const CString& path) {
    std::string n = nativePath(path);
    return !n.empty() && mkdir(n.c_str(), 0755) == 0;
}

bool moveFile(const CString& from, const CString& to) {
    std::string a = nativePath(from), b = nativePath(to);
    if (a.empty() || b.empty()) return false;
    // The kernel checks the target and renames in one step, so a file created at the last moment
    // is not overwritten.
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean the flag or the call is not supported. Others, such as an existing
    // target, are a real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // No RENAME_NOREPLACE on this file system: link + unlink for files (link
    // fails when the target exists); directories cannot be linked.
    struct stat st;
    if (lstat(a.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        // A plain rename replaces an empty directory without complaint, so the target is looked up
        // first. lstat makes a dangling link count as existing too.
        if (lstat(b.c_str(), &st) == 0) return false;
        return rename(a.c_str(), b.c_str()) == 0;
    }
    if (link(a.c_str(), b.c_str()) != 0) return false;
    // The new name is in place before the old one goes, so the file has a name at each moment in
    // between.
    return unlink(a.c_str()) == 0;
}

bool createNewFile(const CString& path) {
    std::string n = nativePath(path);
    if (n.empty()) return false;
    // O_EXCL makes the existence test and the creation one step, so of two callers after the same
    // name one gets false. A link of that name, even a dangling one, also makes it fail.
    int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int64_t fileSize(const CString& path) {
    std::string n = nativePath(path);
    struct stat st;
    if (n.empty() || stat(n.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

int64_t freeDiskSpace(const CString& path) {
    std::string n = nativePath(path);
    if (n.empty()) return -1;
    struct statvfs vs;
    // Walk up to the nearest existing folder.
    while (statvfs(n.c_str(), &vs) != 0) {
        // Drops the last element and tries again: "/a/b/c", "/a/b", "/a", then "/". If "/" itself
        // fails there is nothing left to climb to, and the answer is -1.
        size_t slash = n.find_last_of('/');
        if (slash == std::string::npos || n == "/") return -1;
        n = slash == 0 ? "/" : n.substr(0, slash);
    }
    // Blocks are counted in units of f_frsize. Both factors are widened before multiplying, so the
    // product is not cut to 32 bits where the fields are narrower.
    return int64_t(uint64_t(vs.f_bavail) * uint64_t(vs.f_frsize));
}

// --- File ------------------------------------------------------------------------

File& File::operator=(File&& o) noexcept {
    // Moving an object to itself must not close its descriptor. Otherwise the old file is closed
    // first and the source is set to -1, which leaves one owner to close the descriptor.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

bool File::open(const CString& path, Mode mode) {
    // The previous file is closed before anything can fail, so after a false return the object is
    // closed and not still on the old file.
    close();
    std::string n = nativePath(path);
    if (n.empty()) return false;
    int flags = O_CLOEXEC;
    switch (mode) {
    case Read: flags |= O_RDONLY; break;
    case Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case ReadWrite: flags |= O_RDWR; break;
    }
    int fd = ::open(n.c_str(), flags, 0644);
    if (fd < 0) return false;
    struct stat st;
    // The system lets a directory be opened for reading, so it is turned away here. Checking the
    // descriptor, not the path, makes sure the test is about what was really opened.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int64_t File::read(void* buf, int64_t n) {
    // A null buffer is accepted for a length of 0, which then returns 0 without a system call.
    if (fd_ < 0 || n < 0 || (!buf && n > 0)) return -1;
    int64_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        // One call may deliver less than asked for, so the loop continues behind what has arrived
        // until n bytes are there or a read returns 0. An error gives -1 if nothing was read yet,
        // else the count so far.
        ssize_t r = ::read(fd_, p + done, size_t(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

bool File::write(const void* buf, int64_t n) {
    if (fd_ < 0 || n < 0 || (!buf && n > 0)) return false;
    int64_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        // A call may take just a part, so the rest is sent again from where it stopped. After a
        // false return some of the bytes may already be in the file.
        ssize_t r = ::write(fd_, p + done, size_t(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += r;
    }
    return true;
}

int64_t File::seek(int64_t offset, Origin origin) {
    if (fd_ < 0) return -1;
    int whence = origin == Begin ? SEEK_SET : origin == Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t File::position() const {
    if (fd_ < 0) return -1;
    // Seeking by 0 from the current position reports the offset without moving it.
    off_t r = lseek(fd_, 0, SEEK_CUR);
    return r < 0 ? -1 : int64_t(r);
}

int64_t File::size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool File::flush() { return fd_ >= 0 && fsync(fd_) == 0; }

// The file position does not move, so after shortening a file it may lie beyond the new end.
bool File::truncate(int64_t size) { return fd_ >= 0 && size >= 0 && ftruncate(fd_, off_t(size)) == 0; }

// --- Finding -------------------------------------------------------------------

namespace {

char16_t fold(char16_t c) { return asciiLower(c); }

// Whether a name on disk can be an element of a device path: valid UTF-8
// (it converts back to the same bytes), no backslash (the device path's
// separator) and no control character. Other names are left out of every
// listing: a path built from them would name something else, or nothing.
bool deviceCanName(std::string_view bytes, const std::u16string& wide) {
    for (char16_t c : wide)
        if (c < 0x20 || c == 0x7F || c == u'\\') return false;
    return utf16ToUtf8(wide) == bytes;
}

}  // namespace

// Walks both strings once and remembers the last "*". For "a*c" on "abcbc", the "*" first stands
// for nothing, then for "b". The "c" after it matches, but name is left over, so the star grows to
// "bc" and "bcb", and the final "c" ends both strings. One remembered star is enough, since an
// earlier one never needs to take more once a later one is reached.
bool wildcardMatch(std::u16string_view pat, std::u16string_view name) {
    if (pat == u"*.*" || pat == u"*") return true;
    // Iterative glob with single backtrack point for the last "*".
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == u'?' || fold(pat[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            // The star takes one more character of the name, and the pattern restarts right behind
            // it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    // A trailing ".*" also matches a name without a dot ("a*.*" finds "abc").
    if (p + 2 == pat.size() && pat[p] == u'.' && pat[p + 1] == u'*') return true;
    // Anything left in the pattern now needs characters the name does not have: "a?" does not
    // match "a".
    return p == pat.size();
}

bool FileFind::first(const CString& pattern, FindData& out) {
    close();
    std::u16string_view p = pattern.view();
    size_t cut = p.find_last_of(u"\\/");
    // The separator stays with the folder, so "\a.txt" gives "\" and "/a.txt" gives "/", which
    // nativePath can still tell apart as device and native.
    std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : p.substr(0, cut + 1);
    std::u16string_view leaf = cut == std::u16string_view::npos ? p : p.substr(cut + 1);
    // The leaf is added to the folder without passing through nativePath, so its rule against ".."
    // has to be applied here.
    if (leaf.empty() || leaf == u"." || leaf == u"..") return false;
    CString folderPath(folder.empty() ? std::u16string_view(u"\\") : folder);
    folder_ = nativePath(folderPath);
    if (folder_.empty()) return false;
    pattern_ = std::u16string(leaf);
    single_ = pattern_.find_first_of(u"*?") == std::u16string::npos;
    if (single_) {
        std::string n = folder_ + "/" + utf16ToUtf8(pattern_);
        struct stat st;
        // No directory is opened for an exact name. dir_ stays null and single_ is set, so next()
        // returns false afterwards.
        if (stat(n.c_str(), &st) != 0) return false;
        out.name = CString(pattern_);
        out.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
        out.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        return true;
    }
    dir_ = opendir(folder_.c_str());
    if (!dir_) return false;
    return advance(out);
}

bool FileFind::next(FindData& out) {
    if (single_ || !dir_) return false;
    return advance(out);
}

bool FileFind::advance(FindData& out) {
    DIR* d = static_cast<DIR*>(dir_);
    // readdir gives null at the end and on an error alike, and both end the listing.
    while (dirent* e = readdir(d)) {
        std::string_view nm(e->d_name);
        if (nm == "." || nm == "..") continue;
        std::u16string wide = utf8ToUtf16(nm);
        if (!deviceCanName(nm, wide) || !wildcardMatch(pattern_, wide)) continue;
        struct stat st;
        // Looking the name up relative to the open directory needs no joined path, and flag 0
        // follows links, so a link to a folder is listed as a folder.
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) {
            // A dangling link or a vanished entry: report it as a plain file.
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        }
        out.name = CString(std::move(wide));
        bool dir = S_ISDIR(st.st_mode);
        out.attributes = dir ? kAttrDirectory : kAttrNormal;
        out.size = dir ? 0 : uint64_t(st.st_size);
        return true;
    }
    return false;
}

// May be called repeatedly: the handle is cleared once closed. Resetting single_ lets first()
// start a new search on the same object.
void FileFind::close() {
    if (dir_) closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
    single_ = false;
}

}  // namespace platform
