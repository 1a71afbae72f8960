/*
 * Holds a download descriptor as plain text and reads single fields out of it by searching for
 * literal tags, with no XML parser or tree. A load has to succeed first; until then each lookup
 * finds nothing. Field text is cut out, trimmed and then has its character references decoded. The
 * file name for the downloaded object is put together from these fields, with the extension taken
 * from the media type or, failing that, from the address.
 */
#include "download/oma_descriptor.h"

#include <string>
#include <utility>

#include "support/file_utils.h"

// Resets the state before the size check, so refused input leaves no fields of an earlier
// descriptor behind. Empty input within the limit counts as loaded; its lookups just come back
// empty.
bool OmaDd::loadBytes(std::string_view bytes) {
    loaded_ = false;
    text_.Empty();
    if (int64_t(bytes.size()) > kMaxBytes) return false;
    text_ = CString::fromUtf8(bytes);
    loaded_ = true;
    return true;
}

bool OmaDd::load(const CString& path) {
    loaded_ = false;
    std::string bytes;
    if (!fileReadAll(path, bytes, kMaxBytes)) return false;
    return loadBytes(bytes);
}

// The tag is passed with its brackets. The first opening and the first closing tag in the text
// decide, and a missing or reversed pair gives an empty string, the same as an empty element.
CString OmaDd::extractTag(std::u16string_view tag) const {
    if (!loaded_ || tag.size() < 2) return CString();
    std::u16string closing(tag);
    // A slash at index 1 turns "<size>" into "</size>".
    closing.insert(1, 1, u'/');
    int open = text_.Find(tag);
    int close = text_.Find(std::u16string_view(closing));
    if (open < 0 || close < 0 || close <= open) return CString();
    int from = open + int(tag.size());
    if (close < from) return CString();
    return text_.Mid(from, close - from);
}

// Gives -1 when the element is missing or empty, and 0 when its text does not start with a number.
// Reading ends at the first non-digit: " 1024 KB" gives 1024.
int64_t OmaDd::size() const {
    CString s = extractTag(u"<size>");
    if (s.IsEmpty()) return -1;
    std::u16string_view v = s.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == u' ' || v[i] == u'\t' || v[i] == u'\r' || v[i] == u'\n')) ++i;
    bool neg = i < v.size() && v[i] == u'-';
    if (neg || (i < v.size() && v[i] == u'+')) ++i;
    int64_t x = 0;
    // Stopping after 18 digits keeps x below 10^18, which fits an int64_t.
    for (int digits = 0; i < v.size() && v[i] >= u'0' && v[i] <= u'9' && digits < 18; ++i, ++digits)
        x = x * 10 + (v[i] - u'0');
    return neg ? -x : x;
}

// Decodes in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Whatever is not a valid reference stays as written.
CString OmaDd::decodeText(const CString& text) {
    std::u16string_view v = text.view();
    if (v.find(u'&') == std::u16string_view::npos) return text;
    std::u16string out;
    out.reserve(v.size());
    static const struct {
        std::u16string_view name;
        char16_t c;
    } kNamed[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
    for (size_t i = 0; i < v.size();) {
        const size_t semi = v[i] == u'&' ? v.find(u';', i + 1) : std::u16string_view::npos;
        // Allows at most nine characters between '&' and ';', enough for "#x10FFFF". This also
        // bounds c below to eight decimal or seven hex digits, so it cannot overflow 32 bits.
        if (semi == std::u16string_view::npos || semi - i > 10) {
            out += v[i++];
            continue;
        }
        const std::u16string_view ref = v.substr(i + 1, semi - i - 1);
        bool done = false;
        for (const auto& n : kNamed)
            if (ref == n.name) out += n.c, done = true;
        if (!done && ref.size() > 1 && ref[0] == u'#') {
            const bool hex = ref[1] == u'x';  // XML writes it lower case only
            uint32_t c = 0;
            size_t k = hex ? 2 : 1;
            const size_t first = k;
            for (; k < ref.size(); ++k) {
                const char16_t d = ref[k];
                const int digit = d >= u'0' && d <= u'9'          ? d - u'0'
                                  : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
                                  : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                                  : -1;
                if (digit < 0) break;
                c = c * (hex ? 16 : 10) + uint32_t(digit);
            }
            // A character XML allows, written out as UTF-16.
            const bool allowed =
                (c >= 0x20 || c == 9 || c == 10 || c == 13) && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
            // Each character must have been a digit and there must be at least one, so "&#;" and
            // "&#12z;" stay literal.
            if (k == ref.size() && k > first && allowed) {
                if (c >= 0x10000) {
                    // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
                    // 0xD83D and 0xDE00.
                    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
                    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    out += char16_t(c);
                }
                done = true;
            }
        }
        if (done) {
            i = semi + 1;
        } else {
            // Copies just the '&' and goes on right after it, so a reference further along is
            // still found: "& &lt;" becomes "& <".
            out += v[i++];
        }
    }
    return CString(out);
}

// Trims before decoding, so white space written as a reference, such as "&#32;", survives.
CString OmaDd::textOf(std::u16string_view tag) const {
    CString t = extractTag(tag);
    t.Trim();
    return decodeText(t);
}

// Parameters and case are dropped before the lookup: "Audio/MPEG; x=1" gives "mp3". An unlisted
// type gives an empty string, which sends objectFileName() on to the address.
CString OmaDd::extensionOfType(const CString& type) {
    CString t = type;
    const int semi = t.Find(u';');
    if (semi >= 0) t.Truncate(semi);
    t.Trim();
    t.MakeLower();
    static const std::pair<const char16_t*, const char16_t*> kTable[] = {
        {u"audio/mpeg", u"mp3"},
        {u"audio/mp3", u"mp3"},
        {u"audio/x-mpeg", u"mp3"},
        {u"audio/mp4", u"m4a"},
        {u"audio/aac", u"aac"},
        {u"audio/x-aac", u"aac"},
        {u"audio/amr", u"amr"},
        {u"audio/amr-wb", u"awb"},
        {u"audio/midi", u"mid"},
        {u"audio/mid", u"mid"},
        {u"audio/x-midi", u"mid"},
        {u"audio/sp-midi", u"mid"},
        {u"audio/wav", u"wav"},
        {u"audio/x-wav", u"wav"},
        {u"audio/ogg", u"ogg"},
        {u"audio/x-ms-wma", u"wma"},
        {u"audio/3gpp", u"3gp"},
        {u"image/jpeg", u"jpg"},
        {u"image/png", u"png"},
        {u"image/gif", u"gif"},
        {u"image/bmp", u"bmp"},
        {u"image/vnd.wap.wbmp", u"wbmp"},
        {u"video/mp4", u"mp4"},
        {u"video/3gpp", u"3gp"},
        {u"video/3gpp2", u"3g2"},
        {u"video/mpeg", u"mpg"},
        {u"video/x-ms-wmv", u"wmv"},
        {u"video/avi", u"avi"},
        {u"video/x-msvideo", u"avi"},
        {u"text/plain", u"txt"},
        {u"application/java-archive", u"jar"},
        {u"application/vnd.oma.drm.message", u"dm"},
        {u"application/vnd.oma.drm.content", u"dcf"},
        {u"application/vnd.symbian.install", u"sis"},
        {u"application/zip", u"zip"},
    };
    for (const auto& [name, ext] : kTable)
        if (t == name) return CString(ext);
    return CString();
}

CString OmaDd::extensionOfAddress(const CString& url) {
    std::u16string_view v = url.view();
    // The query and fragment go first, since they may hold slashes and dots of their own.
    const size_t end = v.find_first_of(u"?#");
    if (end != std::u16string_view::npos) v = v.substr(0, end);
    const size_t scheme = v.find(u"://");
    if (scheme != std::u16string_view::npos) {
        const size_t path = v.find(u'/', scheme + 3);
        if (path == std::u16string_view::npos) return CString();  // a host alone names no file
        v = v.substr(path);
    }
    const size_t slash = v.find_last_of(u'/');
    if (slash != std::u16string_view::npos) v = v.substr(slash + 1);
    const size_t dot = v.find_last_of(u'.');
    // Refuses a leading dot, a trailing dot and endings longer than eight characters.
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == v.size() || v.size() - dot - 1 > 8) return CString();
    for (size_t i = dot + 1; i < v.size(); ++i) {
        const char16_t c = v[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return CString();
    }
    return CString(v.substr(dot + 1));
}

// Without a name in the descriptor, the current name serves, less its last extension; a dot at
// index 0 is not taken for one. The result is empty when neither gives a base.
CString OmaDd::objectFileName(const CString& current) const {
    CString base = name();
    if (base.IsEmpty()) {
        base = current;
        const int dot = base.ReverseFind(u'.');
        if (dot > 0) base.Truncate(dot);
    }
    if (base.IsEmpty()) return CString();
    CString ext = extensionOfType(type());
    if (ext.IsEmpty()) ext = extensionOfAddress(objectUri());
    if (ext.IsEmpty()) return base;
    // A name that already ends with the extension keeps it once.
    const CString suffix = CString(u".") + ext;
    // Compares without case, so "Song.MP3" stays as it is for "mp3". The base must be longer than
    // the suffix, so a bare ".mp3" still gets one.
    if (base.GetLength() > suffix.GetLength() && base.Right(suffix.GetLength()).CompareNoCase(suffix.view()) == 0)
        return base;
    return base + suffix;
}
