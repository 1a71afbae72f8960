#include "download/oma_descriptor.h"

#include <string>

#include "support/file_utils.h"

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

CString OmaDd::extractTag(std::u16string_view tag) const {
    if (!loaded_ || tag.size() < 2) return CString();
    std::u16string closing(tag);
    closing.insert(1, 1, u'/');
    int open = text_.Find(tag);
    int close = text_.Find(std::u16string_view(closing));
    if (open < 0 || close < 0 || close <= open) return CString();
    int from = open + int(tag.size());
    if (close < from) return CString();
    return text_.Mid(from, close - from);
}

int64_t OmaDd::size() const {
    CString s = extractTag(u"<size>");
    if (s.IsEmpty()) return -1;
    std::u16string_view v = s.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == u' ' || v[i] == u'\t' || v[i] == u'\r' || v[i] == u'\n')) ++i;
    bool neg = i < v.size() && v[i] == u'-';
    if (neg || (i < v.size() && v[i] == u'+')) ++i;
    int64_t x = 0;
    for (int digits = 0; i < v.size() && v[i] >= u'0' && v[i] <= u'9' && digits < 18; ++i, ++digits)
        x = x * 10 + (v[i] - u'0');
    return neg ? -x : x;
}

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
            const bool allowed = (c >= 0x20 || c == 9 || c == 10 || c == 13) && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
            if (k == ref.size() && k > first && allowed) {
                if (c >= 0x10000) {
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
            out += v[i++];
        }
    }
    return CString(out);
}

CString OmaDd::textOf(std::u16string_view tag) const {
    CString t = extractTag(tag);
    t.Trim();
    return decodeText(t);
}
