// Ordered name-value lists and their stored form (see name_value.h).
//
// Lookups scan the vector from the front, so the first of duplicate names
// wins everywhere. The stored form is read tag by tag; a bad or missing tag
// stops reading and keeps what was appended before it.
#include "support/name_value.h"

#include "support/file_utils.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {
const CString kEmpty;
}

bool NameValueList::serialize(RecordWriter& writer) const {
    for (const NameValue& p : items_) {
        writer.writeInt(kPairTag);
        writer.writeString(p.name);
        writer.writeString(p.value);
    }
    writer.writeInt(kEndTag);
    return true;
}

bool NameValueList::deserialize(RecordReader& reader) {
    for (;;) {
        int32_t tag = 0;
        if (!reader.readInt(tag)) return false;
        if (tag == kEndTag) return true;
        if (tag != kPairTag) return false;
        CString name, value;
        if (!reader.readString(name) || !reader.readString(value)) return false;
        items_.emplace_back(std::move(name), std::move(value));
    }
}

const CString* NameValueList::find(const CString& name) const { return get(name); }

const CString* NameValueList::get(const CString& name) const {
    for (const NameValue& p : items_)
        if (p.name == name) return &p.value;
    return nullptr;
}

const CString& NameValueList::nameAt(int i) const { return i >= 0 && i < count() ? items_[size_t(i)].name : kEmpty; }

const CString& NameValueList::valueAt(int i) const { return i >= 0 && i < count() ? items_[size_t(i)].value : kEmpty; }

const CString& NameValueList::getOrEmpty(const CString& name) const {
    const CString* v = get(name);
    return v ? *v : kEmpty;
}

bool NameValueList::getString(const CString& name, CString& out) const {
    const CString* v = get(name);
    if (!v) return false;
    out = *v;
    return true;
}

bool NameValueList::getInt(const CString& name, int& out) const {
    const CString* v = get(name);
    if (!v) return false;
    out = wtol(v->view());
    return true;
}

int NameValueList::getInt(const CString& name) const {
    int v = 0;
    getInt(name, v);
    return v;
}

void NameValueList::set(const CString& name, const CString& value) {
    for (NameValue& p : items_) {
        if (p.name == name) {
            p.value = value;
            return;
        }
    }
    items_.emplace_back(name, value);
}

void NameValueList::setInt(const CString& name, int value) { set(name, CString::formatted(u"%d", value)); }

bool NameValueList::setIfAbsent(const CString& name, const CString& value) {
    if (get(name)) return false;
    items_.emplace_back(name, value);
    return true;
}

void NameValueList::merge(const NameValueList& other) {
    if (&other == this) return;  // every name is already present
    for (const NameValue& p : other.items_) set(p.name, p.value);
}

bool NameValueList::equals(const NameValueList& other) const {
    if (count() != other.count()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].name != other.items_[i].name || items_[i].value != other.items_[i].value) return false;
    return true;
}

bool NameValueList::loadFile(const CString& path, const CString& separator) {
    std::string bytes;
    if (!fileReadAll(path, bytes)) return false;
    loadText(multiByteToCStringCp(bytes.data(), int(bytes.size())), separator);
    return true;
}

void NameValueList::loadText(const CString& text, const CString& separator) {
    // The tokenizer takes a text that starts with a line feed as one single
    // token; skip leading line feeds so a blank first line keeps the rest.
    int start = 0;
    while (start < text.GetLength() && text[start] == u'\n') ++start;
    CString body = text.Mid(start);
    StringTokenizer lines(body);
    while (lines.next(u"\n")) {
        CString line = body.Mid(lines.position, lines.end - lines.position);
        int sep = separator.IsEmpty() ? -1 : line.Find(separator);
        if (sep < 0) continue;
        CString name = line.Left(sep);
        CString value = line.Mid(sep + separator.GetLength());
        name.Trim();
        value.Remove(u'\r');
        value.Trim();
        add(name, value);
    }
}
