// The stored forms of the downloads: the list "DLSX", each task's record
// "DT<n>", and the Content-Range check of the responses.
//
// A task record is a list of length-prefixed items (support/records.h):
// url, referrer, path (UTF-16LE), sizeKnown (one byte), state (int),
// notifyUrl, unopened (int), the segment count n, then n blobs of 16 bytes
// {start, pos, end (inclusive), free, bounded, 2 reserved bytes written as
// 0}, all little-endian. The stored pos of a segment never counts bytes
// that were still in memory when it was saved. When the server named the
// file's version, two more strings follow the blobs: its ETag and its
// Last-Modified (a record without them, as earlier versions wrote, loads
// with both empty; a reader that stops after the blobs still reads it).
// A task in Error adds a third string, why it stopped (both version
// strings are then written, empty or not).
//
// Records are untrusted on load: a count larger than the blobs present, a
// blob of the wrong width, a pos outside its segment, negative or
// overlapping segments all make the record load as a task reset to Wait
// with no segments (it starts again from byte 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"

enum DownloadState : int32_t {
    kDownloadWait = 0,
    kDownloadPaused = 1,
    kDownloadRun = 2,
    kDownloadDone = 3,
    kDownloadError = 4,
};

struct DownloadSegment {
    int32_t start = 0;
    int32_t pos = 0;
    int32_t end = 0;  // last byte, inclusive; -1 for an empty file or an unknown length
    uint8_t free = 1;
    uint8_t bounded = 1;

    // Bytes still to fetch: the segment is unfinished while pos <= end.
    bool available() const { return free && bounded && pos <= end; }
    bool complete() const { return pos == int64_t(end) + 1; }
    bool operator==(const DownloadSegment&) const = default;
};

struct TaskRecord {
    static constexpr int kBlobSize = 16;

    CString url, referrer, path;
    bool sizeKnown = false;
    int32_t state = kDownloadWait;
    CString notifyUrl;
    int32_t unopened = 0;
    std::vector<DownloadSegment> segments;
    // The version of the file the bytes on disk belong to, as the server
    // named it; empty when it named none.
    CString etag, lastModified;
    // Why a task in Error stopped; empty otherwise.
    CString errorText;
};

// The record's bytes.
std::string encodeTaskRecord(const TaskRecord& record);
// False when the bytes do not hold a url (the task is dropped). A damaged
// segment list resets the task (see above); `damaged` tells the caller.
bool decodeTaskRecord(const uint8_t* bytes, int n, TaskRecord& out, bool* damaged = nullptr);
// Whether the segments can be trusted: ordered, not overlapping, each pos
// within [start, end + 1], no negative offsets (an unknown length's
// single unbounded segment may have end -1).
bool segmentsSane(const std::vector<DownloadSegment>& segments);

// Offsets are stored in 32 bits: files of 2 GB or more are refused.
struct MDownloadTaskLimits {
    static constexpr int64_t kMaxFileSize = 2147483647;
};

// "DLSX": every key followed by "|".
CString encodeTaskList(const std::vector<CString>& keys);
// The non-empty keys, in order; at most kMaxTasks of them.
std::vector<CString> decodeTaskList(const CString& text);
inline constexpr int kMaxTasks = 1000;

// A Content-Range value, strictly: "bytes a-b/c" or "bytes */c" (c may be
// "*" in the first form). Numbers are decimal, at most 18 digits.
struct ContentRange {
    bool unsatisfied = false;  // "bytes */c"
    int64_t first = -1, last = -1;
    int64_t total = -1;  // -1 for "*"
};
bool parseContentRangeStrict(std::u16string_view text, ContentRange& out);
