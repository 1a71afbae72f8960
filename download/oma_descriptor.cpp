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
