// Bookmarks: MFavoriteRecord and the list of them, with every form the list
// is stored or exchanged in.
//
// A record is a bookmark (it has a URL) or a folder (empty URL). Folders are
// one level deep: a bookmark names its folder by name; an empty folder is
// the top level.
//
// Forms:
//  - "FAVX" (encode/decode): items of a 32-bit little-endian length and the
//    bytes: the count, then per record url, folder, name (UTF-16LE), direct
//    (1 byte), time (4 bytes). A record cut short keeps the records before
//    it; the count is never trusted for an allocation.
//  - the piece text (toText/parseFavText), the older stored form "FAV" and
//    what is uploaded to the service: per record "name|folder|url||" and a
//    grave accent; a fourth field "true" marks a direct bookmark on reading.
//  - the export file (exportText/importText): UTF-16LE without a byte-order
//    mark, a line "name|folder|url||" and LF per record.
// The text forms would be split wrongly by a '|', a grave accent or a line
// break inside a field, so those are written as U+FF5C, U+FF40 and a blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"

class RecordReader;
class RecordWriter;

struct MFavoriteRecord {
    CString name;
    CString url;     // empty: a folder
    CString folder;  // empty: the top level (always for folders)
    uint8_t direct = 0;
    int32_t time = 0;   // last opened: larger is more recent, 0 never
    int32_t order = 0;  // scratch while sorting; never stored

    bool isUrlEmpty() const { return url.IsEmpty(); }
    // "title|folder|URL" of a server command: split at the first two '|';
    // fewer than two leaves the record as it was.
    bool parse(const CString& text);
};

class MFavoriteList {
public:
    // Import files beyond this are refused.
    static constexpr int64_t kMaxImportBytes = 4 << 20;

    int count() const { return int(records_.size()); }
    MFavoriteRecord& at(int i) { return records_.at(size_t(i)); }
    const MFavoriteRecord& at(int i) const { return records_.at(size_t(i)); }
    void add(const MFavoriteRecord& r) { records_.push_back(r); }
    // Appends unless a record with the same url, name and folder exists.
    bool addCopy(const MFavoriteRecord& r);
    // Appends the folder record of that name unless it is there: a
    // bookmark in a folder nobody made would be listed nowhere.
    void ensureFolder(const CString& name);
    void removeAt(int i);
    void destroyAll() { records_.clear(); }
    void clear() { std::vector<MFavoriteRecord>().swap(records_); }
    // The first record of the same folder, name and kind; -1 if none.
    int indexOf(const MFavoriteRecord& r) const;
    // Bookmarks of the old folder move to the new name; answers the size.
    int renameFolder(const CString& from, const CString& to);
    int32_t maxTime() const;
    // Folders first, then bookmarks, each by descending name.
    void sortByName();
    // The reverse: bookmarks first, then folders, each by ascending name.
    void sortByNameDesc();
    void sortByTime();

    void encode(RecordWriter& out) const;
    // Replaces the list; false only when there is no count word.
    bool decode(RecordReader& in);
    CString toText() const;
    void parseFavText(const CString& text);
    // Line form of the list, as the export file holds it (UTF-16LE bytes).
    std::string exportBytes() const;
    // Written to a temporary file beside the target, then renamed over it.
    bool exportText(const CString& path) const;
    // False (list unchanged) when the file cannot be read, is larger than
    // kMaxImportBytes or holds no "||".
    bool importText(const CString& path);
    bool importBytes(const std::string& bytes);

    // A field as the text forms write it.
    static CString textField(const CString& s);

private:
    std::vector<MFavoriteRecord> records_;
};
