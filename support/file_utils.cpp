// Paths, files and folders (see file_utils.h).
//
// Path helpers only look at backslashes and dots. File operations go to the
// platform layer, which maps device paths below the profile folder. Folder
// walks collect the names first and act afterwards, so deleting entries never
// disturbs the listing they came from.
#include "support/file_utils.h"

#include "support/string_utils.h"

namespace {

constexpr uint32_t kHidden = 0x02, kSystem = 0x04, kRom = 0x40, kRomStatic = 0x1000, kRomModule = 0x2000;
// Bounds the recursion of deleteTree, so a very deep chain of folders ends in false instead of
// exhausting the stack.
constexpr int kMaxTreeDepth = 256;
constexpr int kMaxUniqueTries = 10000;
// Leaves room below the 255-byte name limit for a "(NNNN)" that
// uniqueFileName may add.
constexpr size_t kMaxLeafBytes = 240;

// Drops every backslash at the end but keeps a lone one, since the loop stops at one character:
// "\a\b\\" gives "\a\b", and "\" stays the root.
CString withoutTrailingBackslashes(const CString& path) {
    CString p = path;
    while (p.GetLength() > 1 && p[p.GetLength() - 1] == u'\\') p.Truncate(p.GetLength() - 1);
    return p;
}

// The root already is its own separator, so it is joined without adding one: "\" and "a" give
// "\a", while "\a\" and "b" give "\a\b". An empty folder also yields "\name".
CString joinPath(const CString& folder, const CString& name) {
    CString f = withoutTrailingBackslashes(folder);
    if (f == u"\\") return f + name;
    return f + u"\\" + name;
}

// Index of the extension's dot within the path, or -1: the last "." of the
// file name, when it is not the name's first character.
int extensionDot(const CString& path) {
    // Without a backslash slash is -1, so the test below becomes dot <= 0 and covers both a
    // missing and a leading dot. A dot in a folder name lies before the slash: "\a.b\c" has slash
    // 4 and dot 2, hence no extension.
    int slash = path.ReverseFind(u'\\');
    int dot = path.ReverseFind(u'.');
    if (dot <= slash + 1) return -1;
    return dot;
}

bool deleteTree(const CString& path, int depth) {
    if (depth > kMaxTreeDepth) return false;
    CString dir = withoutTrailingBackslashes(path);
    // Has to come before the listing: a link would otherwise be walked like a folder and the
    // content of its target deleted.
    if (platform::isLink(dir)) return platform::deleteFile(dir);
    std::vector<CString> names;
    {
        // The block ends the life of the search object, so no listing of this folder is under way
        // when its entries and the folder itself are removed.
        platform::FileFind find;
        platform::FindData fd;
        for (bool ok = find.first(joinPath(dir, u"*.*"), fd); ok; ok = find.next(fd)) names.push_back(fd.name);
    }
    for (const CString& name : names) {
        CString full = joinPath(dir, name);
        bool ok = platform::isRealDirectory(full) ? deleteTree(full, depth + 1) : platform::deleteFile(full);
        // The first failure stops the walk, but what was deleted before it stays deleted, so false
        // can leave a partly emptied tree behind.
        if (!ok) return false;
    }
    return platform::removeDirectory(dir);
}

}  // namespace

// ---- paths ---------------------------------------------------------------------

bool hasTrailingBackslash(const CString& path) { return path.EndsWith(u"\\"); }

bool pathDirectory(CString& out, const CString& path) {
    int i = path.ReverseFind(u'\\');
    if (i < 0) {
        out.Empty();
        return false;
    }
    out = path.Left(i + 1);
    return true;
}

bool pathFileName(CString& out, const CString& path) {
    // Without a backslash ReverseFind gives -1, so Mid starts at 0 and the whole path is the name.
    out = path.Mid(path.ReverseFind(u'\\') + 1);
    return !out.IsEmpty();
}

bool pathExtension(CString& out, const CString& path) {
    int dot = extensionDot(path);
    if (dot < 0) {
        out.Empty();
        return false;
    }
    out = path.Mid(dot + 1);
    return true;
}

bool pathParentDirectory(CString& out, const CString& path) {
    // For "\a\b\c.txt" last is 4; the text before it, "\a\b", has its last backslash at 2, so the
    // result is Left(3), "\a\". For "\a" last is 0, nothing lies before it and the answer is
    // false.
    int last = path.ReverseFind(u'\\');
    int prev = last > 0 ? path.Left(last).ReverseFind(u'\\') : -1;
    if (prev < 0) {
        out.Empty();
        return false;
    }
    out = path.Left(prev + 1);
    return true;
}

// The three forms ending in "Of" drop the success flag; an empty string then stands for false.
CString pathDirectoryOf(const CString& path) {
    CString s;
    pathDirectory(s, path);
    return s;
}

CString pathFileNameOf(const CString& path) {
    CString s;
    pathFileName(s, path);
    return s;
}

CString pathExtensionOf(const CString& path) {
    CString s;
    pathExtension(s, path);
    return s;
}

// Judges by the name alone and never opens the file. The comparison is exact after lower-casing,
// so "A.PNG" passes and "a.jpeg" does not.
bool isImageFileName(const CString& path) {
    CString ext = pathExtensionOf(path);
    ext.MakeLower();
    return ext == u"jpg" || ext == u"png" || ext == u"gif" || ext == u"bmp";
}

CString sanitizeFileName(const CString& name) {
    static constexpr std::u16string_view kBad = u"/:*?\"<>|\r\n";
    CString out;
    for (char16_t c : name.view())
        if (kBad.find(c) == std::u16string_view::npos) out += c;
    if (out.IsEmpty()) out = u"\\";
    return out;
}

namespace {

// The characters that turn the direction of the text around them: a name
// holding one can show another extension than the one it has
// ("invoice<RLO>fdp.desktop" reads "invoiceptod.pdf").
bool isDirectionControl(char16_t c) {
    // The first range holds the embeddings and overrides with their terminator, the second the
    // isolates; the single values are the left-to-right, right-to-left and Arabic letter marks.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

// Filters character by character first, then cuts the stem to a byte budget if the UTF-8 form is
// too long. The fallback is returned as given, without filtering or shortening, so a caller has to
// pass a usable name.
CString sanitizeLeafName(const CString& name, const CString& fallback) {
    static constexpr std::u16string_view kBad = u"/\\:*?\"<>|";
    CString out;
    for (char16_t c : name.view()) {
        if (c < 0x20 || c == 0x7F || isDirectionControl(c) || kBad.find(c) != std::u16string_view::npos) continue;
        // Applies only while nothing has been kept yet: ".." ends up empty and takes the fallback,
        // "/../x" becomes "x", and dots further in stay, so "a/../b" gives "a..b".
        if (out.IsEmpty() && (c == u'.' || c == u' ')) continue;
        out += c;
    }
    if (out.IsEmpty()) return fallback;
    // A folder entry holds at most 255 bytes: shorten the stem, keep a short
    // extension, so an endless name from a server still makes a file.
    if (platform::utf16ToUtf8(out.view()).size() <= kMaxLeafBytes) return out;
    const int dot = out.ReverseFind(u'.');
    // The extension is measured with its dot and may have 16 UTF-16 units at most. Without one, or
    // with a longer one, the whole name is the stem and may be cut anywhere.
    const CString ext = dot > 0 && out.GetLength() - dot <= 16 ? out.Mid(dot) : CString();
    const std::u16string_view stem = out.view().substr(0, size_t(out.GetLength() - ext.GetLength()));
    // ".txt" takes 4 bytes and leaves 236 for the stem, enough for 78 characters of three bytes.
    // Sixteen units need 48 bytes at most, so the subtraction cannot wrap around.
    size_t budget = kMaxLeafBytes - platform::utf16ToUtf8(ext.view()).size(), keep = 0;
    while (keep < stem.size()) {
        // A surrogate pair is one character of four UTF-8 bytes. Both halves are kept or dropped
        // together, since a cut between them would leave half a character.
        const bool pair = stem[keep] >= 0xD800 && stem[keep] <= 0xDBFF && keep + 1 < stem.size();
        const size_t units = pair ? 2 : 1;
        const size_t bytes = pair ? 4 : stem[keep] < 0x80 ? 1 : stem[keep] < 0x800 ? 2 : 3;
        if (bytes > budget) break;
        budget -= bytes;
        keep += units;
    }
    return CString(stem.substr(0, keep)) + ext;
}

// ---- files ------------------------------------------------------------------------

bool fileOpenForRead(platform::File& file, const CString& path) { return file.open(path, platform::File::Read); }

bool fileOpenForWrite(platform::File& file, const CString& path) { return file.open(path, platform::File::Write); }

// Reads into a local string and moves it to `out` at the very end, so `out` keeps its old content
// on every failure.
bool fileReadAll(const CString& path, std::string& out, int64_t maxBytes) {
    platform::File f;
    if (!f.open(path, platform::File::Read)) return false;
    int64_t size = f.size();
    if (size <= 0 || size > maxBytes) return false;
    std::string data(size_t(size), '\0');
    int64_t got = 0;
    // One read may deliver less than asked, so the loop goes on where the last one stopped. A
    // negative result discards what was read so far.
    while (got < size) {
        int64_t r = f.read(data.data() + got, size - got);
        if (r < 0) return false;
        if (r == 0) break;  // the file shrank meanwhile
        got += r;
    }
    if (got == 0) return false;
    data.resize(size_t(got));
    out = std::move(data);
    return true;
}

bool fileWrite(const CString& path, const void* bytes, int64_t n, bool append) {
    // Null bytes are accepted only with n 0. Such a call still opens the file, which creates it,
    // or truncates it unless `append` is set.
    if (n < 0 || (n > 0 && !bytes)) return false;
    platform::File f;
    if (!f.open(path, append ? platform::File::Append : platform::File::Write)) return false;
    return n == 0 || f.write(bytes, n);
}

int64_t fileSize(const CString& path) { return platform::fileSize(path); }

bool fileRemove(const CString& path) { return platform::deleteFile(path); }

bool fileDelete(const CString& path) { return platform::deleteFile(path); }

bool fileRename(const CString& from, const CString& to) { return platform::moveFile(from, to); }

bool dirRemove(const CString& path) { return platform::removeDirectory(withoutTrailingBackslashes(path)); }

bool fileExists(const CString& path) { return platform::pathExists(path); }

bool dirExists(const CString& path) {
    return platform::fileAttributes(withoutTrailingBackslashes(path)) == platform::kAttrDirectory;
}

bool dirCreate(const CString& path) {
    CString p = withoutTrailingBackslashes(path);
    // The second test turns a failed create into success when the folder was already there.
    return platform::createDirectory(p) || dirExists(p);
}

bool dirCreatePath(const CString& path) {
    if (dirExists(path)) return true;
    CString p = withoutTrailingBackslashes(path);
    // The search starts at 1 to step over the root's backslash. For "\a\b\c" the loop creates "\a"
    // and "\a\b", and the code after it the last level.
    for (int i = p.Find(u'\\', 1); i > 0; i = p.Find(u'\\', i + 1)) {
        CString level = p.Left(i);
        // A failure is ignored because the level may already exist; the final dirExists decides.
        // Attributes are set only on levels this call created, so existing folders keep theirs.
        if (platform::createDirectory(level)) platform::setNormalAttributes(level);
    }
    if (platform::createDirectory(p)) platform::setNormalAttributes(p);
    return dirExists(p);
}

bool dirDeleteTree(const CString& path) { return deleteTree(path, 0); }

bool dirEmpty(const CString& path) {
    CString dir = withoutTrailingBackslashes(path);
    FileFinder finder(dir);
    std::vector<CString> files;
    // Hidden and system files and subfolders are not collected and so not deleted here; with such
    // entries present the outcome is whatever removeDirectory reports.
    for (CString p; finder.nextPath(p);) files.push_back(p);
    finder.close();
    for (const CString& f : files)
        if (!platform::deleteFile(f)) return false;
    return platform::removeDirectory(dir);
}

int deleteFilesMatching(const CString& pattern, int maxCount) {
    CString folder = pathDirectoryOf(pattern);
    std::vector<CString> files;
    {
        platform::FileFind find;
        platform::FindData fd;
        // The limit counts collected files, not successful deletions: a file that cannot be
        // deleted uses up a place, and no other is tried instead.
        for (bool ok = find.first(pattern, fd); ok && int(files.size()) < maxCount; ok = find.next(fd))
            if (fd.attributes != platform::kAttrDirectory) files.push_back(folder + fd.name);
    }
    int deleted = 0;
    for (const CString& f : files)
        if (platform::deleteFile(f)) ++deleted;
    return deleted;
}

CString uniqueFileName(const CString& path, bool reserve) {
    // Free when nothing is there and (if asked) we could create it first.
    // A failed create of a name that still does not exist means the folder
    // is missing: the name is free, just not reservable yet.
    auto claim = [reserve](const CString& p) {
        if (platform::pathExists(p)) return false;
        // Creating the file is the actual reservation; the check above alone would let two callers
        // pick the same name. The loser of such a race finds the path existing below and moves on
        // to the next number.
        if (!reserve || platform::createNewFile(p)) return true;
        return !platform::pathExists(p);
    };
    if (claim(path)) return path;
    CString dir = pathDirectoryOf(path);
    // For "\d\a.txt" dir is "\d\", the dot is at 4 and base is Mid(3, 1), "a", so the first
    // candidate is "\d\a(1).txt". A name without an extension gets the number at its end.
    CString name = path.Mid(dir.GetLength());
    int dot = extensionDot(path);
    CString base = dot < 0 ? name : path.Mid(dir.GetLength(), dot - dir.GetLength());
    CString ext = dot < 0 ? CString() : path.Mid(dot + 1);
    for (int i = 1; i <= kMaxUniqueTries; ++i) {
        CString candidate = dot < 0 ? CString::formatted(u"%s%s(%d)", dir, base, i)
                                    : CString::formatted(u"%s%s(%d).%s", dir, base, i, ext);
        if (claim(candidate)) return candidate;
    }
    return CString();
}

// ---- listing ------------------------------------------------------------------------

FileFinder::FileFinder(const CString& folder, int64_t sizeLimit)
    : folder_(withoutTrailingBackslashes(folder)), sizeLimit_(sizeLimit) {}

// Opens the search on the first call and loops until an entry passes the filters. `entry` is
// written only then, so it keeps its former content when the answer is false.
bool FileFinder::next(FinderEntry& entry, bool includeDirs) {
    platform::FindData fd;
    for (;;) {
        if (done_) return false;
        bool ok = started_ ? find_.next(fd) : find_.first(joinPath(folder_, u"*.*"), fd);
        started_ = true;
        if (!ok) {
            // Remembers the end, so later calls do not touch the finished search again.
            done_ = true;
            return false;
        }
        if (fd.attributes & (kHidden | kSystem)) continue;
        bool isDir = fd.attributes & platform::kAttrDirectory;
        // Folders are exempt from the size limit, and a limit of 0 or less turns it off.
        if (!isDir && sizeLimit_ > 0 && int64_t(fd.size) > sizeLimit_) continue;
        if (isDir && !includeDirs) continue;
        entry.name = fd.name;
        entry.folder = folder_;
        entry.isFile = isDir ? 0 : 1;
        entry.size = int64_t(fd.size);
        entry.attributes = fd.attributes;
        return true;
    }
}

bool FileFinder::nextPath(CString& out) {
    FinderEntry e;
    if (!next(e, false)) return false;
    out = joinPath(folder_, e.name);
    return true;
}

void FileFinder::close() {
    find_.close();
    // Makes next and nextPath answer false from here on; a closed finder cannot be restarted.
    done_ = true;
}

bool listDirectory(const CString& path, std::vector<CString>& names) {
    names.clear();
    platform::FileFind find;
    platform::FindData fd;
    for (bool ok = find.first(joinPath(path, u"*.*"), fd); ok; ok = find.next(fd))
        if (!(fd.attributes & (kHidden | kSystem | kRom | kRomStatic | kRomModule))) names.push_back(fd.name);
    // True is the answer even when nothing could be listed, so an empty `names` does not tell an
    // empty folder from a missing one.
    return true;
}

bool listDirectory(const CString& folder, std::vector<FinderEntry>& entries, int limit) {
    entries.clear();
    // Unlike the overload for names, this one reports a missing folder as false, after clearing
    // `entries`.
    if (!dirExists(folder)) return false;
    FileFinder finder(folder);
    FinderEntry e;
    while ((limit <= 0 || int(entries.size()) < limit) && finder.next(e, true)) entries.push_back(e);
    return true;
}

bool neighbourFile(CString& out, const CString& path, bool next) {
    FileFinder finder(pathDirectoryOf(path));
    std::vector<CString> files;
    // Full paths are rebuilt from folder and name, so `path` has to be spelled the same way, apart
    // from case, to be found. Hidden and system files are passed over and are never neighbours.
    for (CString p; finder.nextPath(p);) files.push_back(p);
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].CompareNoCase(path.view()) != 0) continue;
        if (next) {
            if (i + 1 >= files.size()) return false;
            out = files[i + 1];
        } else {
            out = i == 0 ? CString() : files[i - 1];
        }
        return true;
    }
    return false;
}
