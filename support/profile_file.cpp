/*
 * Keeps a small profile file in memory as a list of lines, answers lookups from that list and
 * writes it back. The constructor reads the whole file and load splits it into lines; find scans
 * them in file order and getString wraps it with a default. The dirty_ flag ties changes to
 * saving: markDirty sets it, a complete write clears it, and the destructor saves if it is still
 * set.
 */
#include "support/profile_file.h"

#include <strings.h>

#include <cstring>

namespace {

// XOR of all bytes, 0 for an empty value. For "AK" it is 0x41 ^ 0x4B = 10, a line feed, so 11 is
// stored instead; load and write both go through here and therefore agree.
uint8_t guardCheck(const char* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= uint8_t(p[i]);
    return x == '\n' ? 11 : x;  // a check byte never looks like a line end
}

}  // namespace

ProfileFile::ProfileFile(const std::string& path, const std::string& separator, bool guarded)
    : path_(path), separator_(separator.substr(0, 10)), guarded_(guarded) {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return;
    std::string data;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    if (ok && size >= 0 && size <= kMaxFileSize && std::fseek(f, 0, SEEK_SET) == 0) {
        data.resize(size_t(size));
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    } else {
        ok = false;
    }
    std::fclose(f);
    if (ok) load(data);
}

ProfileFile::~ProfileFile() {
    // Forced, because an unforced write may be put off by the countdown and there is no later call
    // to make up for it.
    if (dirty_) write(true);
}

void ProfileFile::load(const std::string& data) {
    if (separator_.empty()) return;
    const char sep = separator_[0];
    const size_t size = data.size();
    size_t start = 0;
    while (start < size) {
        size_t lf = data.find('\n', start);
        size_t end = lf == std::string::npos ? size : lf;  // the last line may lack its line feed
        size_t next = lf == std::string::npos ? size : lf + 1;
        if (!guarded_) {
            size_t first = start;
            while (first < end && (data[first] == ' ' || data[first] == '\t')) ++first;
            size_t close = first < end && data[first] == '[' ? data.find(']', first) : std::string::npos;
            // The search for "]" can run into a later line, hence the test against end. Blanks
            // before "[" and text after "]" are not kept.
            if (close != std::string::npos && close < end) {
                // Only a "[" that opens the line starts a section.
                lines_.push_back({true, data.substr(first, close - first + 1), {}, true});
                start = next;
                continue;
            }
        }
        size_t s = data.find(sep, start);
        if (s == std::string::npos || s >= end) {
            lines_.push_back({});
            start = next;
            continue;
        }
        Line line{true, data.substr(start, s - start), {}};
        if (!guarded_) {
            size_t vend = end;
            // Drops the carriage return of a CR LF line end. The bound keeps vend from moving back
            // past the separator when the value is empty.
            if (vend > s + 1 && data[vend - 1] == '\r') --vend;
            line.value = data.substr(s + 1, vend - s - 1);
            lines_.push_back(std::move(line));
            start = next;
            continue;
        }
        // Guarded: sep, 3-byte length L, L value bytes, check, "u", line feed.
        bool accepted = false;
        size_t len = 0;
        if (s + 3 < size) {
            len = size_t(uint8_t(data[s + 1])) | size_t(uint8_t(data[s + 2])) << 8 | size_t(uint8_t(data[s + 3])) << 16;
            // The order matters: the bounds test comes first because the length is whatever the
            // file claims, and the two reads after it rely on it.
            accepted = s + len + 5 < size && data[s + len + 5] == 'u' &&
                       guardCheck(data.data() + s + 4, len) == uint8_t(data[s + len + 4]);
        }
        if (!accepted) {
            lines_.push_back(std::move(line));  // the key with an empty value, and the load ends
            return;
        }
        // A value of 20480 bytes or more also ends the load, but here not even the key is kept.
        if (len >= size_t(kMaxGuardedValue)) return;
        line.value = data.substr(s + 4, len);
        lines_.push_back(std::move(line));
        // Steps over separator, length, value, check byte, "u" and line feed, 1 + 3 + len + 1 + 1
        // + 1. With the separator at 1 and len = 2, the value is at 5 and 6, and the next line
        // starts at 10.
        start = s + len + 7;
    }
}

const ProfileFile::Line* ProfileFile::find(const char* section, const char* key, std::string* out) const {
    if (!key || lines_.empty()) return nullptr;
    size_t from = 0;
    if (section) {
        std::string header = std::string("[") + section + "]";
        size_t i = 0;
        for (; i < lines_.size(); ++i) {
            const Line& l = lines_[i];
            if (l.hasText && l.text.size() >= header.size() &&
                strncasecmp(l.text.c_str(), header.c_str(), header.size()) == 0)
                break;
        }
        // A section that is asked for but absent gives null, even if the key stands elsewhere in
        // the file.
        if (i == lines_.size()) return nullptr;
        from = i + 1;
    }
    const size_t klen = std::strlen(key);
    for (size_t i = from; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (!l.hasText || l.text.size() < klen || strncasecmp(l.text.c_str(), key, klen) != 0) continue;
        if (out) *out = l.value;
        return &l;
    }
    return nullptr;
}

CStringA ProfileFile::getString(const char* section, const char* key, const char* defaultValue) const {
    const Line* l = find(section, key);
    // The default stands in only for a key that was not found; a key with an empty value gives an
    // empty string.
    return l ? CStringA(l->value) : CStringA(defaultValue);
}

bool ProfileFile::writeBytes(const void* bytes, size_t n, std::FILE* f) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        size_t piece = n > 4096 ? 4096 : n;
        if (std::fwrite(p, 1, piece, f) != piece) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

bool ProfileFile::write(bool force) {
    if (!force) {
        // The countdown starts at 2, so the first unforced call returns false without writing and
        // the second saves. False can thus mean postponed as well as failed.
        if (--saveCountdown_ > 0) return false;
        saveCountdown_ = 2;
    }
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const Line& l : lines_) {
        std::string out;
        if (l.hasText) {
            out = l.text;
            if (!l.section) {
                out += separator_;
                if (guarded_) {
                    size_t n = l.value.size();
                    out += char(n & 0xFF);
                    out += char((n >> 8) & 0xFF);
                    out += char((n >> 16) & 0xFF);
                }
                out += l.value;
                if (guarded_) {
                    out += char(guardCheck(l.value.data(), l.value.size()));
                    out += 'u';
                }
            }
        }
        out += '\n';
        ok = ok && writeBytes(out.data(), out.size(), f);
    }
    // The calls stand left of ok so that the file is flushed and closed even after a failed write.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) dirty_ = false;
    return ok;
}
