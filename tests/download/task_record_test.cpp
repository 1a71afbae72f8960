// The stored forms against an independent encoder (Python's struct, written
// from the record tables), and damaged records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "download/download_settings.h"
#include "download/task_record.h"

namespace {

// Runs the script in a child python3 and returns its standard output byte for byte, by way of a
// file in a temporary directory that is read before dir goes out of scope. A failed run is
// recorded but does not stop the caller: the shell creates out.bin before python3 starts, so the
// result may be empty or cut short.
std::string python(const std::string& script) {
    vtest::TempDir dir("vorla-py");
    vtest::writeFile(dir.file("s.py"), script);
    std::string cmd = "python3 " + dir.file("s.py") + " > " + dir.file("out.bin");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return vtest::readFile(dir.file("out.bin"));
}

// An item is a little-endian int32 byte count followed by that many bytes; text is UTF-16LE
// without a terminator. A segment packs to 3 * 4 + 2 + 2 of padding = 16 bytes, so its item takes
// 20, a size the offsets in the later tests rely on. The raw string leaves the backslash escapes
// to Python, which turns them into the same characters as the C++ literals below.
const char* kEncoder = R"(
import struct, sys
def item(b): return struct.pack('<i', len(b)) + b
def s(t): return item(t.encode('utf-16-le'))
def i(v): return item(struct.pack('<i', v))
def seg(a, p, e, f, b): return item(struct.pack('<iiiBBxx', a, p, e, f, b))
out = s('http://h/\u4e2d.bin') + s('http://ref/') + s('/tmp\\a.bin') + item(b'\x01') + i(1) + s('') + i(0)
out += i(2) + seg(0, 100, 65535, 1, 1) + seg(65536, 65536, 99999, 1, 1)
sys.stdout.buffer.write(out)
)";

TEST(TaskRecord, BytesMatchAnIndependentEncoderAndRoundTrip) {
    TaskRecord r;
    r.url = CString(u"http://h/\u4e2d.bin");
    r.referrer = CString(u"http://ref/");
    r.path = CString(u"/tmp\\a.bin");
    r.sizeKnown = true;
    r.state = kDownloadPaused;
    r.segments = {DownloadSegment{0, 100, 65535, 1, 1}, DownloadSegment{65536, 65536, 99999, 1, 1}};
    std::string expected = python(kEncoder);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(encodeTaskRecord(r), expected);
    TaskRecord back;
    // Starts as the opposite of the expected answer, so the check below passes only if the decoder
    // writes the flag itself.
    bool damaged = true;
    ASSERT_TRUE(
        decodeTaskRecord(reinterpret_cast<const uint8_t*>(expected.data()), int(expected.size()), back, &damaged));
    EXPECT_FALSE(damaged);
    // Encoding the decoded record again also covers the fields not compared one by one, such as
    // the path and the state.
    EXPECT_EQ(encodeTaskRecord(back), expected);
    EXPECT_EQ(back.segments, r.segments);
    // A record of that form (as earlier versions wrote) names no version.
    EXPECT_TRUE(back.etag.IsEmpty());
    EXPECT_TRUE(back.lastModified.IsEmpty());
}

// The file's version follows the blobs, the ETag and then the date; the
// fields before stay where they were, so a reader that stops after the
// blobs reads the same task.
TEST(TaskRecord, TheFilesVersionFollowsTheSegments) {
    // The extra write runs in the same Python program as kEncoder, so it can use s() and its bytes
    // land right after the second segment.
    const std::string expected = python(std::string(kEncoder) + R"(
sys.stdout.buffer.write(s('"v1"') + s('Mon, 02 Nov 2026 10:00:00 GMT'))
)");
    TaskRecord r;
    r.url = CString(u"http://h/\u4e2d.bin");
    r.referrer = CString(u"http://ref/");
    r.path = CString(u"/tmp\\a.bin");
    r.sizeKnown = true;
    r.state = kDownloadPaused;
    r.segments = {DownloadSegment{0, 100, 65535, 1, 1}, DownloadSegment{65536, 65536, 99999, 1, 1}};
    r.etag = CString(u"\"v1\"");
    r.lastModified = CString(u"Mon, 02 Nov 2026 10:00:00 GMT");
    EXPECT_EQ(encodeTaskRecord(r), expected);
    TaskRecord back;
    bool damaged = true;
    ASSERT_TRUE(
        decodeTaskRecord(reinterpret_cast<const uint8_t*>(expected.data()), int(expected.size()), back, &damaged));
    EXPECT_FALSE(damaged);
    EXPECT_EQ(back.segments, r.segments);
    EXPECT_EQ(back.etag, r.etag);
    EXPECT_EQ(back.lastModified, r.lastModified);
    // Damaged segments drop the version with them: the task starts afresh.
    std::string bad = expected;
    // The version's two items take 12 + 62 bytes; before them the second
    // blob's item: its length, start, then pos, whose top byte goes up.
    bad[bad.size() - 74 - 20 + 4 + 4 + 3] = 0x7F;
    // pos was 65536, or 0x00010000, and is now 0x7F010000, far past the segment's end at 99999.
    // The call still returns true, since bad segments do not cost the task itself. back holds "v1"
    // from the first decode, so the decoder has to clear the field, not just skip it.
    ASSERT_TRUE(decodeTaskRecord(reinterpret_cast<const uint8_t*>(bad.data()), int(bad.size()), back, &damaged));
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(back.etag.IsEmpty());
}

// A task in Error keeps why after the version, which is then written even
// when the server named none.
TEST(TaskRecord, WhyATaskFailedFollowsTheVersion) {
    // The two empty strings are bare four-byte zero lengths. They hold the places of the ETag and
    // the date, since items carry no tag and are told apart by their order.
    const std::string expected = python(std::string(kEncoder) + R"(
sys.stdout.buffer.write(s('') + s('') + s('Cut short.'))
)");
    TaskRecord r;
    r.url = CString(u"http://h/\u4e2d.bin");
    r.referrer = CString(u"http://ref/");
    r.path = CString(u"/tmp\\a.bin");
    r.sizeKnown = true;
    r.state = kDownloadPaused;
    r.segments = {DownloadSegment{0, 100, 65535, 1, 1}, DownloadSegment{65536, 65536, 99999, 1, 1}};
    r.errorText = CString(u"Cut short.");
    EXPECT_EQ(encodeTaskRecord(r), expected);
    TaskRecord back;
    ASSERT_TRUE(decodeTaskRecord(reinterpret_cast<const uint8_t*>(expected.data()), int(expected.size()), back));
    EXPECT_EQ(back.errorText, r.errorText);
    EXPECT_TRUE(back.etag.IsEmpty());
}

// Segments must join exactly: after one that ends at 9 the next has to start at 10, so a start of
// 12 leaves bytes 10 and 11 to nobody and a start of 8 claims 8 and 9 twice. The damage comes from
// encoding a bad list as it stands or from overwriting the count afterwards.
TEST(TaskRecord, DamagedSegmentsResetTheTaskToWait) {
    struct Case {
        const char* what;
        std::vector<DownloadSegment> segs;
        int announced;  // -1: the real count
    } cases[] = {
        {"more segments announced than present", {{0, 5, 9, 1, 1}}, 3},
        {"negative count", {{0, 5, 9, 1, 1}}, -2},
        {"pos past its segment", {{0, 11, 9, 1, 1}}, -1},
        {"pos before its start", {{0, 5, 9, 1, 1}, {10, 3, 19, 1, 1}}, -1},
        {"gap between segments", {{0, 5, 9, 1, 1}, {12, 12, 19, 1, 1}}, -1},
        {"overlap", {{0, 5, 9, 1, 1}, {8, 8, 19, 1, 1}}, -1},
        {"unbounded among others", {{0, 5, 9, 1, 0}, {10, 10, 19, 1, 1}}, -1},
        {"lone unbounded segment, pos past its end", {{0, 11, 9, 1, 0}}, -1},
        {"lone unbounded segment, pos below 0", {{0, -3, -1, 1, 0}}, -1},
        {"lone unbounded segment not from 0", {{4, 4, -1, 1, 0}}, -1},
    };
    for (const Case& c : cases) {
        TaskRecord r;
        r.url = CString(u"http://h/x");
        r.sizeKnown = true;
        r.state = kDownloadPaused;
        r.segments = c.segs;
        std::string bytes = encodeTaskRecord(r);
        // -1 already means an untouched count here, so the negative case uses -2.
        if (c.announced != -1) {
            // The count item sits right before the blobs: 20 bytes each.
            size_t at = bytes.size() - c.segs.size() * 20 - 4;
            // With one segment, at is the size less 24: the 20 bytes of the blob and the 4 of the
            // count's value. The count's own length prefix stays valid.
            int32_t v = c.announced;
            std::memcpy(&bytes[at], &v, 4);
        }
        TaskRecord back;
        bool damaged = false;
        ASSERT_TRUE(decodeTaskRecord(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), back, &damaged))
            << c.what;
        EXPECT_TRUE(damaged) << c.what;
        // State, segments and the known size fall back together, while the URL survives so that
        // the task can still be fetched from the beginning.
        EXPECT_EQ(back.state, kDownloadWait) << c.what;
        EXPECT_TRUE(back.segments.empty()) << c.what;
        EXPECT_FALSE(back.sizeKnown) << c.what;
        EXPECT_EQ(back.url, CString(u"http://h/x")) << c.what;
    }
    TaskRecord none;
    EXPECT_FALSE(decodeTaskRecord(reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4, none));  // no URL: dropped
}

TEST(TaskRecord, ListKeepsKeysInOrderEachFollowedByABar) {
    std::string expected = python("import sys; sys.stdout.buffer.write('DT12|DT5|'.encode('utf-16-le'))");
    CString list = encodeTaskList({CString(u"DT12"), CString(u"DT5")});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.GetString()), size_t(list.GetLength()) * 2), expected);
    EXPECT_EQ(encodeTaskList({}), CString());
    // Reading is more lenient than writing: the empty entry between two bars is skipped, and the
    // last key needs no bar after it.
    auto keys = decodeTaskList(CString(u"DT1||DT2|DT3"));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2], CString(u"DT3"));
}

// The last position is inclusive and so has to stay below the total: 5-5/6 is one byte, while
// 0-10/10 is refused because the highest position is 9. An unknown total, written as a star, reads
// as -1.
TEST(ContentRange, StrictForms) {
    struct Case {
        const char16_t* text;
        bool ok;
        int64_t first, last, total;
        bool unsatisfied;
    } cases[] = {
        {u"bytes 0-307199/1000000", true, 0, 307199, 1000000, false},
        {u"bytes 5-5/6", true, 5, 5, 6, false},
        {u"BYTES 1-2/*", true, 1, 2, -1, false},
        {u"bytes */0", true, -1, -1, 0, true},
        {u"bytes 5-4/10", false, 0, 0, 0, false},
        {u"bytes 0-10/10", false, 0, 0, 0, false},
        {u"bytes -1-2/3", false, 0, 0, 0, false},
        {u"bytes 0-2/3x", false, 0, 0, 0, false},
        {u"bytes 0-1234567890123456789/9", false, 0, 0, 0, false},
        {u"0-2/3", false, 0, 0, 0, false},
        {u"bytes=0-2/3", false, 0, 0, 0, false},
        {u"", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        ContentRange r;
        EXPECT_EQ(parseContentRangeStrict(c.text, r), c.ok) << CString(c.text).toUtf8();
        if (!c.ok) continue;
        EXPECT_EQ(r.unsatisfied, c.unsatisfied);
        EXPECT_EQ(r.total, c.total);
        if (!c.unsatisfied) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
        }
    }
}

TEST(DownloadSettings, DamagedValuesAreClamped) {
    DownloadSettings s;
    EXPECT_EQ(s.segmentSize(), 307200);
    EXPECT_EQ(s.connections(), 1);
    EXPECT_EQ(s.concurrent(), 2);
    // Zero is not handled alike for the three: mds goes back to the default 307200 rather than to
    // the minimum, while dtc is raised to 1.
    s.mds = 0;
    s.dtt = 0;
    s.dtc = 0;
    EXPECT_EQ(s.segmentSize(), 307200);
    EXPECT_EQ(s.connections(), 2);
    EXPECT_EQ(s.concurrent(), 1);
    s.mds = 10;
    s.dtt = 200;
    s.dtc = 900;
    EXPECT_EQ(s.segmentSize(), int(DownloadSettings::kMinSegmentSize));
    EXPECT_EQ(s.connections(), 4);
    EXPECT_EQ(s.concurrent(), DownloadSettings::kMaxConcurrent);
    // Taken as a signed int this would be -1; it has to count as a huge size and give the maximum.
    s.mds = 0xFFFFFFFF;
    EXPECT_EQ(s.segmentSize(), int(DownloadSettings::kMaxSegmentSize));
}

}  // namespace
