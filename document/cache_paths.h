// The cache and temporary folders, and the names the cache gives to things.
//
// Both folders sit below the program folder, which the platform maps into
// the user's profile, and each holds nothing but what the engine puts there:
// the cache folder only the index and the cache files (the full tidy-up
// deletes anything else in it), the temp folder only scratch files (emptied
// once per run). Cache file names are the 16 hex digits of the URL key plus
// a small counter; isCacheFileName accepts exactly that shape, so a name
// read back from disk can never point outside the folder.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

// Creates the folder and every missing level above it (the profile's root
// included); true when it exists afterwards.
bool makeFolder(const CString& path);

// "<program folder>Cache\", created on first use and then kept.
CString cacheDirectory();
// "<program folder>temp\", created on first use; that first call also queues
// a clean-up that deletes every file left in it by an earlier run.
CString tempDirectory();
// "<prefix>%8.8x" with a process-wide counter; the prefix is normally the
// temp folder.
CString uniqueTempName(const CString& prefix);
CString uniqueTempName();
// "YYYYMMDDhhmmss" of the local time.
CString timeStampName();
// The 16 MD5 digest bytes of the URL's UTF-16LE text, one character per byte
// (0-255), not hex. A key, never a file name: it can hold NUL or slashes.
CString urlHashName(const CString& url);
// 16 upper-case hex digits of the value, least significant digit first.
CString hex64Name(uint64_t value);
// The upper-cased URL contains "HTTPS://" or "WAP".
bool isSecureOrWapUrl(const CString& url);
// "h:mm" style local time ("09:05"); answers the seconds of the minute.
int formatClockTime(CString& out);

// A cache file name as the engine makes them: hex64Name(key) followed by one
// to four decimal digits, and nothing else.
bool isCacheFileName(const CString& name, int64_t key);
