// INI-style profile files: "[section]" lines and key-separator-value lines,
// read whole into memory, looked up by section and key, written back.
//
// The separator is chosen per file (":" for JAD descriptors). In guarded
// mode each value carries a 3-byte length, an XOR check byte and an end mark
// "u", so values may hold any bytes, line breaks included; a damaged value
// ends the load. Files come from the network (descriptors), so the size is
// capped and every index is checked against the data before it is read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/cstring.h"

class ProfileFile {
public:
    static constexpr long kMaxFileSize = 64 * 1024;
    static constexpr int kMaxGuardedValue = 20480;

    struct Line {
        bool hasText = false;  // false: a line without separator, written back empty
        std::string text;      // "[name]" for a section line, else the key
        std::string value;
        bool section = false;
    };

    // Loads the file; a missing, unreadable or over-long file gives an empty profile.
    ProfileFile(const std::string& path, const std::string& separator, bool guarded = false);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // The first line after the section's header (or from the top without a
    // section) whose key starts with `key`, case-insensitively; null when
    // none. The value is copied into *out when given.
    const Line* find(const char* section, const char* key, std::string* out = nullptr) const;
    CStringA getString(const char* section, const char* key, const char* defaultValue) const;

    // Saves the lines. Unforced saves happen on every second call. The dirty
    // flag is cleared only when the file was written completely.
    bool write(bool force);
    static bool writeBytes(const void* bytes, size_t n, std::FILE* f);

    void markDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    const std::vector<Line>& lines() const { return lines_; }

private:
    void load(const std::string& data);

    std::string path_;
    std::string separator_;
    bool guarded_;
    int saveCountdown_ = 2;
    bool dirty_ = false;
    std::vector<Line> lines_;
};
