// The in-memory debug log and the bounded 8-bit formatting helpers.
//
// MLog keeps every line written, newest first, in at most 32768 characters:
// once a write takes it past that, it is cut to its newest 16384 characters
// (by characters, so the oldest kept line may lose its end). The lines are
// kept as a queue of pieces, oldest at the front, so a write costs only its
// own length; text() assembles the newest-first view the log has always
// shown. Nothing writes the log to a file.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>

#include "platform/cstring.h"
#include "platform/format.h"
#include "support/ref_data.h"

class MLog {
public:
    static constexpr int kLimit = 32768;
    static constexpr int kKeep = 16384;

    MLog() = default;
    virtual ~MLog() = default;

    // The process-wide log, created on first use and never destroyed.
    static MLog* instance();

    // Formats with the platform's wide rules ("%s" takes a wide string) and
    // appends the result; no line break is added.
    template <class... A>
    void printf(const char16_t* format, const A&... args) {
        std::u16string s;
        platform::formatWide(s, format ? format : u"", {platform::FmtArg(args)...});
        append(std::u16string_view(s));
    }
    void append(std::u16string_view text);
    void append(const CString& text) { append(text.view()); }
    void append(const std::u16string& text) { append(std::u16string_view(text)); }
    void append(const char16_t* text) { append(std::u16string_view(text ? text : u"")); }

    // The whole log, newest first.
    CString text() const;
    int length() const;
    void clear();

private:
    mutable tovalib::MLock lock_;
    std::deque<std::u16string> pieces_;  // oldest first
    int length_ = 0;
};

// 8-bit printf-style formatting into a fixed buffer of `capacity` bytes,
// terminated. Answers the byte count. Throws std::invalid_argument when the
// text and its terminator do not fit (nothing is cut silently).
int formatCharsV(char* destination, int capacity, std::string_view format,
                 std::initializer_list<platform::FmtArg> args);
template <class... A>
int formatChars(char* destination, int capacity, const char* format, const A&... args) {
    return formatCharsV(destination, capacity, format ? format : "", {platform::FmtArg(args)...});
}

// Appends 8-bit printf-style output to the string, however long it is.
void CStringA_appendFormatV(CStringA& string, std::string_view format, std::initializer_list<platform::FmtArg> args);
template <class... A>
void CStringA_appendFormat(CStringA& string, const char* format, const A&... args) {
    CStringA_appendFormatV(string, format ? format : "", {platform::FmtArg(args)...});
}
