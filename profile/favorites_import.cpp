/*
 * Collects bookmarks from a folder of link files and writes single bookmarks back as shortcut
 * files. importIeFavorites asks favoritesFolder where to look, and importFromFolder then walks
 * that folder: readCapped fetches each file, and parseLinkFile picks a parser by the file name's
 * ending. Files that cannot be read or parsed are skipped without stopping the walk. Results are
 * appended to the caller's vector, and the closing passes over folders and schemes touch only what
 * the current call added. Nothing is kept between calls.
 */
#include "profile/favorites_import.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "support/file_utils.h"
#include "support/reg_data_store.h"
#include "support/text_decoder.h"

namespace favorites {

namespace {

bool endsWithNoCase(const CString& name, std::u16string_view suffix) {
    // The name must be longer than the suffix, so a file called just ".url" does not match and the
    // title cut from a name is never empty.
    if (name.GetLength() <= int(suffix.size())) return false;
    return name.Right(int(suffix.size())).CompareNoCase(suffix) == 0;
}

CString decode(std::string_view bytes) {
    // Left in place, the mark would become part of the first line and "[Desktop Entry]" would no
    // longer compare equal.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const uint32_t cp = MStreamWAPAutoDecoderRader::isUtf8(bytes) ? platform::kCpUtf8 : platform::kCpGbk;
    return CString(platform::decodeCodePage(cp, bytes));
}

// The lines of the text, CR, LF or CRLF ended, blanks trimmed.
std::vector<std::u16string_view> lines(std::u16string_view text) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::u16string_view> out;
    while (!text.empty()) {
        // CRLF counts as two ends, so "a\r\nb" gives "a", an empty line and "b"; callers have to
        // tolerate the empty ones.
        size_t end = text.find_first_of(u"\r\n");
        std::u16string_view line = text.substr(0, end);
        while (!line.empty() && (line.front() == u' ' || line.front() == u'\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::u16string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool keyIs(std::u16string_view line, std::u16string_view key, std::u16string_view* value) {
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) return false;
    std::u16string_view k = line.substr(0, eq);
    while (!k.empty() && k.back() == u' ') k.remove_suffix(1);
    if (CString(k).CompareNoCase(key) != 0) return false;
    std::u16string_view v = line.substr(eq + 1);
    while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
    *value = v;
    return true;
}

bool parseShortcut(const CString& text, FavoriteImportRecord& out) {
    // The "URL=" line; a file without one gives the text after its first
    // '=' up to the line's end, as older shortcut readers took it.
    std::u16string_view url;
    bool found = false;
    // The first match wins, whichever section it stands in.
    for (std::u16string_view line : lines(text.view()))
        if (keyIs(line, u"URL", &url)) {
            found = true;
            break;
        }
    if (!found) {
        const int eq = text.Find(u'=');
        if (eq < 0) return false;
        const std::vector<std::u16string_view> rest = lines(text.view().substr(size_t(eq) + 1));
        // No lines are left when the '=' was the last character of the file.
        if (rest.empty()) return false;
        url = rest.front();
    }
    out.url = CString(url);
    return !out.url.IsEmpty();
}

bool parseDesktopLink(const CString& text, FavoriteImportRecord& out) {
    bool inEntry = false, isLink = false;
    std::u16string_view url, name, v;
    for (std::u16string_view line : lines(text.view())) {
        if (line.empty() || line.front() == u'#') continue;
        if (line.front() == u'[') {
            // Any other group header switches reading off, so keys of further groups cannot
            // replace those of the main entry.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        // Exact keys only: "Name[de]" and the like are other languages.
        if (line.starts_with(u"Type") && keyIs(line, u"Type", &v))
            isLink = v == u"Link";
        else if (line.starts_with(u"URL") && keyIs(line, u"URL", &v))
            url = v;
        else if (line.starts_with(u"Name") && keyIs(line, u"Name", &v))
            name = v;
    }
    // Judged only after the last line, because Type may come after URL.
    if (!isLink || url.empty()) return false;
    out.url = CString(url);
    // Without a Name key the title taken from the file name stays.
    if (!name.empty()) out.name = CString(name);
    return true;
}

bool readCapped(const std::filesystem::path& path, std::string& out) {
    std::error_code ec;
    // Pipes and devices are left out here: they have no useful size, and reading one could block.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > uint64_t(kMaxFileBytes)) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(size_t(size), '\0');
    in.read(out.data(), std::streamsize(size));
    // The file may have shrunk since its size was taken; cutting to what was really read removes
    // the zero filling.
    out.resize(size_t(in.gcount()));
    return true;
}

// The names in the folder, sorted, at most kMaxEntries looked at.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // The limit applies before the sort, so in a larger folder the directory's own order decides
    // which names are seen. An error while stepping ends the loop and keeps the names found so
    // far.
    for (int n = 0; !ec && it != end && n < kMaxEntries; it.increment(ec), ++n) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

void readFolder(const std::filesystem::path& folder, const CString& name, bool descend,
                std::vector<FavoriteImportRecord>& out) {
    for (const std::filesystem::path& p : entries(folder)) {
        // Counts everything in `out`, including records the caller already had there.
        if (int(out.size()) >= kMaxRecords) return;
        std::error_code ec;
        const CString fileName = CString::fromUtf8(p.filename().string());
        if (std::filesystem::is_directory(p, ec)) {
            // Passing false for `descend` is what stops the walk one level down; the sub-folder's
            // file name becomes the folder of its bookmarks.
            if (descend) readFolder(p, fileName, false, out);
            continue;
        }
        std::string bytes;
        FavoriteImportRecord r;
        if (!readCapped(p, bytes) || !parseLinkFile(bytes, fileName, r)) continue;
        // Must follow parseLinkFile, which resets the whole record.
        r.folder = name;
        out.push_back(r);
    }
}

}  // namespace

bool parseLinkFile(std::string_view bytes, const CString& fileName, FavoriteImportRecord& out) {
    if (bytes.size() > size_t(kMaxFileBytes)) return false;
    out = FavoriteImportRecord();
    bool ok = false;
    if (endsWithNoCase(fileName, u".url")) {
        // 4 is the length of ".url": "News.url" has 8 characters and leaves "News". The 8 below is
        // the length of ".desktop".
        out.name = fileName.Left(fileName.GetLength() - 4);
        ok = parseShortcut(decode(bytes), out);
    } else if (endsWithNoCase(fileName, u".desktop")) {
        out.name = fileName.Left(fileName.GetLength() - 8);
        ok = parseDesktopLink(decode(bytes), out);
    }
    // The name was set before parsing, so a failure has to clear it again.
    if (!ok) out = FavoriteImportRecord();
    return ok;
}

void importFromFolder(const std::string& folder, std::vector<FavoriteImportRecord>& out) {
    if (folder.empty()) return;
    // Marks where this call's records begin, so earlier ones are neither given folder records nor
    // rewritten.
    const size_t first = out.size();
    readFolder(folder, CString(), true, out);
    // A folder record for each folder named.
    std::vector<CString> folders;
    for (size_t i = first; i < out.size(); ++i)
        if (!out[i].folder.IsEmpty() && std::find(folders.begin(), folders.end(), out[i].folder) == folders.end())
            folders.push_back(out[i].folder);
    // The fields are url, folder, name: a folder record carries its name in the last and leaves
    // the others empty.
    for (const CString& f : folders) out.push_back({CString(), CString(), f});
    // "wsp:" in any case is a web address.
    for (size_t i = first; i < out.size(); ++i) {
        CString& url = out[i].url;
        const int colon = url.Find(u':');
        if (colon > 0 && url.Left(colon).CompareNoCase(u"WSP") == 0) url = CString(u"http") + url.Mid(colon);
    }
}

std::string desktopFolder() {
    const char* h = std::getenv("HOME");
    // A relative HOME is treated as unset, since it would depend on the working directory.
    const std::string home = h && *h == '/' ? h : "";
    const char* x = std::getenv("XDG_CONFIG_HOME");
    const std::string config = x && *x == '/' ? x : home.empty() ? "" : home + "/.config";
    std::string bytes;
    if (!config.empty() && readCapped(config + "/user-dirs.dirs", bytes)) {
        std::string_view text(bytes);
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // The missing line end needs its own case: npos + 1 wraps to 0, and the loop would
            // never finish.
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
            constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
            if (!line.starts_with(kKey)) continue;
            line.remove_prefix(kKey.size());
            if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
            // "$HOME/..." or an absolute path; "$HOME/" alone is no desktop
            // of its own (xdg-user-dirs' way of turning the folder off).
            std::string path;
            // Dropping five characters keeps the slash: "$HOME/Desk" with home "/home/u" gives
            // "/home/u/Desk".
            if (line.starts_with("$HOME/") && !home.empty())
                path = home + std::string(line.substr(5));
            else if (line.starts_with("/"))
                path = std::string(line);
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.empty() || path.find('"') != std::string::npos) continue;  // not a form it may take
            // The first usable line decides; unusable ones were passed over, and the default below
            // applies only when none is found.
            return path == home ? std::string() : path;
        }
    }
    return home.empty() ? home : home + "/Desktop";
}

std::string favoritesFolder() {
    MRegKey key;
    CString configured;
    if (key.create(MRegKey::kDefaultSubkey) && key.getString(CString(kFolderValue), configured) &&
        !configured.IsEmpty())
        return configured.toUtf8();
    return desktopFolder();
}

void importIeFavorites(std::vector<FavoriteImportRecord>& out) { importFromFolder(favoritesFolder(), out); }

std::string shortcutText(const CString& url) {
    std::string oneLine = url.toUtf8();
    // A line break inside the address would end the URL line early and turn the remainder into a
    // line of its own.
    oneLine.erase(std::remove_if(oneLine.begin(), oneLine.end(), [](char c) { return c == '\r' || c == '\n'; }),
                  oneLine.end());
    return "[InternetShortcut]\r\nURL=" + oneLine + "\r\n";
}

bool writeUrlFile(const FavoriteImportRecord& record) {
    MRegKey key;
    CString folder;
    if (!key.create(MRegKey::kDefaultSubkey) || !key.getString(CString(kFolderValue), folder) || folder.IsEmpty())
        return false;
    const CString leaf = sanitizeLeafName(record.name, CString());
    // A name that sanitizing would alter is refused, not written under a different name.
    if (leaf.IsEmpty() || leaf != record.name || record.url.IsEmpty()) return false;
    const std::string path = folder.toUtf8() + "/" + leaf.toUtf8() + ".url";
    const std::string text = shortcutText(record.url);
    // An existing shortcut of the same name is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

}  // namespace favorites
