/*
 * Turns download tasks and the list of their keys into stored form and back, and parses
 * Content-Range values. encodeTaskRecord and decodeTaskRecord identify fields by position alone,
 * so both must change together. Decoding fills a TaskRecord, has segmentsSane judge its segments,
 * and falls back to a fresh start of the same url when something does not fit.
 * parseContentRangeStrict builds on number, which consumes digits from the front of the view it is
 * given.
 */
#include "download/task_record.h"

#include <algorithm>

#include "support/records.h"

namespace {

// Going through uint32_t gives negative values a defined bit pattern: -1 is stored as four FF
// bytes on a host of either byte order, and getLe32 turns them back into -1.
void putLe32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}

int32_t getLe32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    return int32_t(u);
}

}  // namespace

std::string encodeTaskRecord(const TaskRecord& r) {
    RecordWriter w;
    w.writeString(r.url);
    w.writeString(r.referrer);
    w.writeString(r.path);
    w.writeBool(r.sizeKnown);
    w.writeInt(r.state);
    w.writeString(r.notifyUrl);
    w.writeInt(r.unopened);
    w.writeInt(int32_t(r.segments.size()));
    for (const DownloadSegment& s : r.segments) {
        uint8_t blob[TaskRecord::kBlobSize] = {};
        putLe32(blob, s.start);
        putLe32(blob + 4, s.pos);
        putLe32(blob + 8, s.end);
        blob[12] = s.free;
        blob[13] = s.bounded;
        w.writeBytes(blob, sizeof blob);
    }
    // The reader takes these strings in sequence, so an error text alone still needs both version
    // strings before it, even empty ones.
    if (!r.etag.IsEmpty() || !r.lastModified.IsEmpty() || !r.errorText.IsEmpty()) {
        w.writeString(r.etag);
        w.writeString(r.lastModified);
    }
    if (!r.errorText.IsEmpty()) w.writeString(r.errorText);
    return std::string(reinterpret_cast<const char*>(w.data()), size_t(w.size()));
}

bool segmentsSane(const std::vector<DownloadSegment>& segs) {
    if (segs.empty()) return true;
    if (segs.size() == 1 && !segs[0].bounded) {
        const DownloadSegment& s = segs[0];
        // The sum is widened to 64 bits because end + 1 would overflow for an end of 2147483647.
        // With a negative end, pos has no upper limit.
        return s.start == 0 && s.pos >= 0 && s.end >= -1 && (s.end < 0 || s.pos <= int64_t(s.end) + 1);
    }
    // Segments must cover the file from 0 without gaps: after 0-99 next is 100, so a segment
    // starting at 101 is refused. An empty one, with end equal to start - 1, passes.
    int64_t next = 0;
    for (const DownloadSegment& s : segs) {
        if (!s.bounded || s.start != next || s.end < int64_t(s.start) - 1) return false;
        if (s.pos < s.start || s.pos > int64_t(s.end) + 1) return false;
        next = int64_t(s.end) + 1;
    }
    return true;
}

bool decodeTaskRecord(const uint8_t* bytes, int n, TaskRecord& out, bool* damaged) {
    out = TaskRecord{};
    if (damaged) *damaged = false;
    if (!bytes || n <= 0) return false;
    RecordReader rd(bytes, n);
    // A missing url is the one content error that rejects the record; later damage is repaired
    // below.
    if (!rd.readString(out.url) || out.url.IsEmpty()) return false;
    rd.readString(out.referrer);
    rd.readString(out.path);
    rd.readBool(out.sizeKnown);
    rd.readInt(out.state);
    rd.readString(out.notifyUrl);
    rd.readInt(out.unopened);
    int32_t count = 0;
    bool bad = false;
    // A record that ends before the count is not marked bad for that; it simply has no segments.
    if (rd.readInt(count)) {
        // Each blob needs 20 bytes: a count beyond what remains is damage,
        // and the vector never grows past the bytes present.
        int remaining = rd.size() - rd.position();
        // With 40 bytes remaining, a count of 3 needs 60 and is refused. The 64-bit product keeps
        // a huge count from wrapping past this test.
        if (count < 0 || int64_t(count) * (4 + TaskRecord::kBlobSize) > remaining) {
            bad = true;
        } else {
            out.segments.reserve(size_t(count));
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = nullptr;
                int len = 0;
                if (!rd.next(p, len) || len != TaskRecord::kBlobSize) {
                    bad = true;
                    break;
                }
                DownloadSegment s;
                s.start = getLe32(p);
                s.pos = getLe32(p + 4);
                s.end = getLe32(p + 8);
                s.free = 1;  // nobody holds a segment of a stored task
                s.bounded = p[13] ? 1 : 0;
                out.segments.push_back(s);
            }
            if (!bad && rd.readString(out.etag) && rd.readString(out.lastModified)) rd.readString(out.errorText);
        }
    }
    if (!bad && !segmentsSane(out.segments)) bad = true;
    if (out.state < kDownloadWait || out.state > kDownloadError) bad = true;
    // The url, referrer, path, notifyUrl and unopened survive the reset. The version strings go
    // with the segments, as they describe bytes no longer counted as present.
    if (bad) {
        out.segments.clear();
        out.etag.Empty();
        out.lastModified.Empty();
        out.sizeKnown = false;
        out.state = kDownloadWait;
        if (damaged) *damaged = true;
    }
    return true;
}

// Keys "a" and "b" give "a|b|". A key must not contain the bar itself, or it would be read back as
// two.
CString encodeTaskList(const std::vector<CString>& keys) {
    CString out;
    for (const CString& k : keys) {
        out += k;
        out += u"|";
    }
    return out;
}

std::vector<CString> decodeTaskList(const CString& text) {
    std::vector<CString> keys;
    std::u16string_view v = text.view();
    while (!v.empty() && int(keys.size()) < kMaxTasks) {
        size_t bar = v.find(u'|');
        std::u16string_view k = v.substr(0, bar);
        if (!k.empty()) keys.emplace_back(k);
        // Needed because npos + 1 wraps to 0: the view would never shrink, and the last key would
        // be added again until kMaxTasks.
        if (bar == std::u16string_view::npos) break;
        v.remove_prefix(bar + 1);
    }
    return keys;
}

namespace {

// Leaves v and out untouched on failure. Eighteen digits always fit in int64_t, so x cannot
// overflow; leading zeros count towards that limit.
bool number(std::u16string_view& v, int64_t& out) {
    size_t i = 0;
    int64_t x = 0;
    while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') {
        if (i >= 18) return false;
        x = x * 10 + (v[i] - u'0');
        ++i;
    }
    if (i == 0) return false;
    out = x;
    v.remove_prefix(i);
    return true;
}

}  // namespace

// "bytes 0-499/1200" gives first 0, last 499 and total 1200. When this returns false, out may be
// partly filled and must not be used.
bool parseContentRangeStrict(std::u16string_view v, ContentRange& out) {
    out = ContentRange{};
    while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.remove_suffix(1);
    if (v.size() < 6) return false;
    for (int i = 0; i < 5; ++i)
        if ((v[size_t(i)] | 0x20) != u"bytes"[i]) return false;
    v.remove_prefix(5);
    if (v.empty() || v.front() != u' ') return false;
    while (!v.empty() && v.front() == u' ') v.remove_prefix(1);
    if (!v.empty() && v.front() == u'*') {
        v.remove_prefix(1);
        if (v.empty() || v.front() != u'/') return false;
        v.remove_prefix(1);
        if (!number(v, out.total) || !v.empty()) return false;
        out.unsatisfied = true;
        return true;
    }
    if (!number(v, out.first) || v.empty() || v.front() != u'-') return false;
    v.remove_prefix(1);
    if (!number(v, out.last) || v.empty() || v.front() != u'/') return false;
    v.remove_prefix(1);
    if (v == u"*") {
        out.total = -1;
    } else if (!number(v, out.total) || !v.empty()) {
        return false;
    }
    if (out.last < out.first) return false;
    // last is an inclusive offset, so "bytes 0-499/499" is refused.
    if (out.total >= 0 && out.last >= out.total) return false;
    return true;
}
