/*
 * Holds the bookmark records in one vector and turns that vector into its binary form, its piece
 * text and its export file, and back again. The text forms share appendPiece for writing and
 * fields for reading, and differ in what ends a record. decode and parseFavText empty the list
 * before they read, whereas importBytes adds to what is there and lets addCopy drop duplicates.
 * Bookmarks refer to folders by name alone, so a change to a folder's name has to reach each
 * record that carries it. Nothing here locks, so threads must not share a list without a lock of
 * their own.
 */
#include "profile/favorite_list.h"

#include <cstdio>

#include <algorithm>

#include "platform/files.h"
#include "support/file_utils.h"
#include "support/records.h"

namespace {

// Fields of a text piece at '|': the first `n`, missing ones empty.
std::vector<CString> fields(std::u16string_view piece, size_t n) {
    std::vector<CString> out;
    size_t from = 0;
    // Stops at n fields and ignores the rest: "a|b|c||" with n = 3 gives "a", "b" and "c".
    while (out.size() < n) {
        const size_t bar = piece.find(u'|', from);
        if (bar == std::u16string_view::npos) {
            out.emplace_back(piece.substr(std::min(from, piece.size())));
            break;
        }
        out.emplace_back(piece.substr(from, bar - from));
        from = bar + 1;
    }
    // Pads a short piece, so callers may index up to n - 1 unchecked: "a|b" with n = 4 gives "a",
    // "b" and two empty fields.
    out.resize(n);
    return out;
}

// Name order: folders before bookmarks, each group by descending name.
bool nameFirst(const MFavoriteRecord& a, const MFavoriteRecord& b) {
    const bool fa = a.isUrlEmpty(), fb = b.isUrlEmpty();
    if (fa != fb) return fa;
    // Swapped operands make the order descending; equal names answer false both ways, as std::sort
    // requires.
    return b.name.view() < a.name.view();
}

// "name|folder|url" and the tail, each field as the text forms write it.
void appendPiece(std::u16string& out, const MFavoriteRecord& e, const char16_t* tail) {
    out += MFavoriteList::textField(e.name).view();
    out += u'|';
    out += MFavoriteList::textField(e.folder).view();
    out += u'|';
    out += MFavoriteList::textField(e.url).view();
    out += tail;
}

}  // namespace

bool MFavoriteRecord::parse(const CString& text) {
    const int first = text.Find(u'|');
    if (first < 0) return false;
    const int second = text.Find(u'|', first + 1);
    if (second < 0) return false;
    name = text.Left(first);
    folder = text.Mid(first + 1, second - first - 1);
    url = text.Mid(second + 1);
    return true;
}

bool MFavoriteList::addCopy(const MFavoriteRecord& r) {
    // Time and the direct mark are not compared: a record differing only in those is a duplicate,
    // and the stored one keeps its values.
    for (const MFavoriteRecord& e : records_)
        if (e.url == r.url && e.name == r.name && e.folder == r.folder) return false;
    records_.push_back(r);
    return true;
}

void MFavoriteList::ensureFolder(const CString& name) {
    if (name.IsEmpty()) return;
    for (const MFavoriteRecord& e : records_)
        if (e.isUrlEmpty() && e.name == name) return;
    MFavoriteRecord folder;
    folder.name = name;
    records_.push_back(folder);
}

void MFavoriteList::removeAt(int i) {
    if (i >= 0 && i < count()) records_.erase(records_.begin() + i);
}

int MFavoriteList::indexOf(const MFavoriteRecord& r) const {
    for (int i = 0; i < count(); ++i) {
        const MFavoriteRecord& e = records_[size_t(i)];
        // Only the presence of an address is compared, so a bookmark is still found after its URL
        // was edited.
        if (e.folder == r.folder && e.name == r.name && e.isUrlEmpty() == r.isUrlEmpty()) return i;
    }
    return -1;
}

int MFavoriteList::renameFolder(const CString& from, const CString& to) {
    // The folder's own record keeps its old name here; the caller has to change that one
    // separately.
    for (MFavoriteRecord& e : records_)
        if (!e.isUrlEmpty() && e.folder == from) e.folder = to;
    return count();
}

int32_t MFavoriteList::maxTime() const {
    // Starting at 0 makes an empty list answer 0, the same as one whose records were never opened.
    int32_t best = 0;
    for (const MFavoriteRecord& e : records_) best = std::max(best, e.time);
    return best;
}

void MFavoriteList::sortByName() { std::sort(records_.begin(), records_.end(), nameFirst); }

void MFavoriteList::sortByNameDesc() {
    // The comparison with its arguments swapped: a strict order still, so
    // equal names are safe (a negated comparison would not be).
    std::sort(records_.begin(), records_.end(),
              [](const MFavoriteRecord& a, const MFavoriteRecord& b) { return nameFirst(b, a); });
}

void MFavoriteList::sortByTime() {
    // The sort is stable so that records with equal times, such as all those never opened, keep
    // their order in the list.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const MFavoriteRecord& a, const MFavoriteRecord& b) { return a.time > b.time; });
}

void MFavoriteList::encode(RecordWriter& out) const {
    // The order of the writes must match the reads in decode, since the fields carry no names.
    out.writeInt(int32_t(records_.size()));
    for (const MFavoriteRecord& e : records_) {
        out.writeString(e.url);
        out.writeString(e.folder);
        out.writeString(e.name);
        const uint8_t direct = e.direct ? 1 : 0;
        out.writeBytes(&direct, 1);
        out.writeInt(e.time);
    }
}

bool MFavoriteList::decode(RecordReader& in) {
    destroyAll();
    int32_t n;
    // The list is already empty at this point, so a refused record leaves no old entries behind.
    if (!in.readExactInt(n) || n < 0) return false;
    for (int32_t i = 0; i < n; ++i) {
        MFavoriteRecord r;
        const uint8_t* d;
        // A record that ends early is dropped whole and still counts as success: a count of 5 with
        // data for two gives two records and true.
        if (!in.readWideString(r.url) || !in.readWideString(r.folder) || !in.readWideString(r.name) ||
            !in.readExact(1, d) || !in.readExactInt(r.time))
            break;
        r.direct = d[0] ? 1 : 0;
        records_.push_back(std::move(r));
    }
    return true;
}

CString MFavoriteList::textField(const CString& s) {
    std::u16string t(s.view());
    for (char16_t& c : t) {
        // Each replacement is one unit for one unit and is not undone on reading, so a name "a|b"
        // comes back with the wide bar.
        if (c == u'|')
            c = u'\uFF5C';
        else if (c == u'`')
            c = u'\uFF40';
        else if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return CString(std::move(t));
}

CString MFavoriteList::toText() const {
    std::u16string out;
    // The tail leaves the fourth field empty, so the direct mark and the time do not survive a
    // trip through this text.
    for (const MFavoriteRecord& e : records_) appendPiece(out, e, u"||`");
    return CString(std::move(out));
}

void MFavoriteList::parseFavText(const CString& text) {
    destroyAll();
    const std::u16string_view all = text.view();
    size_t from = 0;
    while (from < all.size()) {
        size_t end = all.find(u'`', from);
        // The last piece may lack its grave accent; `from` then passes the end and the loop stops.
        if (end == std::u16string_view::npos) end = all.size();
        const std::vector<CString> f = fields(all.substr(from, end - from), 4);
        MFavoriteRecord r;
        r.name = f[0];
        r.folder = f[1];
        r.url = f[2];
        r.direct = f[3] == u"true";
        records_.push_back(std::move(r));
        from = end + 1;
    }
}

std::string MFavoriteList::exportBytes() const {
    std::u16string text;
    for (const MFavoriteRecord& e : records_) appendPiece(text, e, u"||\n");
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Low byte first whatever the machine's own order: U+FF5C becomes 5C FF.
    for (char16_t c : text) bytes += char(c & 0xFF), bytes += char(c >> 8);
    return bytes;
}

bool MFavoriteList::exportText(const CString& path) const {
    const std::string bytes = exportBytes();
    // Staying in the target's folder keeps both names on one file system, which the rename needs.
    const CString temp = path + u".part";
    if (!fileWrite(temp, bytes.data(), int64_t(bytes.size()))) {
        fileRemove(temp);
        return false;
    }
    // A crash leaves the old file or the new one, never half of one.
    if (std::rename(platform::nativePath(temp).c_str(), platform::nativePath(path).c_str()) != 0) {
        fileRemove(temp);
        return false;
    }
    return true;
}

bool MFavoriteList::importText(const CString& path) {
    std::string bytes;
    if (!fileReadAll(path, bytes, kMaxImportBytes)) return false;
    return importBytes(bytes);
}

bool MFavoriteList::importBytes(const std::string& bytes) {
    if (int64_t(bytes.size()) > kMaxImportBytes) return false;
    // An odd last byte is dropped by the division.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    // This check comes before any record is added, so unrelated text leaves the list alone.
    if (text.find(u"||") == std::u16string::npos) return false;
    const std::u16string_view all = text;
    size_t from = 0;
    while (from < all.size()) {
        size_t end = all.find(u'\n', from);
        if (end == std::u16string_view::npos) end = all.size();
        const std::vector<CString> f = fields(all.substr(from, end - from), 3);
        from = end + 1;
        if (f[0].IsEmpty()) continue;
        MFavoriteRecord r;
        r.name = f[0];
        r.folder = f[1];
        std::u16string url(f[2].view());
        // In a file with CRLF line ends, a line without the "||" tail has its CR in the URL field.
        std::erase(url, u'\r');
        r.url = CString(std::move(url));
        // Importing the same file twice adds nothing the second time, and the answer is still
        // true.
        addCopy(r);
    }
    return true;
}
