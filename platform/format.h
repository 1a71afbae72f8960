// Printf-style formatting with the platform's rules, type-checked.
//
// The engine formats with printf-style patterns. In a wide pattern "%s" takes
// a wide string and "%S" an 8-bit one; in an 8-bit pattern it is the other way
// round. "%c" takes a character of the pattern's width ("%C" the other).
// Arguments travel as FmtArg values built from the call site, so a wrong
// argument type is a compile error or a readable substitute, never undefined
// behaviour. Conversions: d i u x X o c C s S p f F e E g G %, with flags
// "-+ #0", width, precision ("*" for both) and the size prefixes h hh l ll
// I64 z, which are accepted and ignored (every integer arrives as 64 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class CString;
class CStringA;

namespace platform {

struct FmtArg {
    enum Kind { Int, UInt, Double, WStr, AStr, Ptr };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p;
    };
    size_t len = 0;  // for strings; SIZE_MAX means zero-terminated

    FmtArg(int v) : kind(Int), i(v) {}
    FmtArg(long v) : kind(Int), i(v) {}
    FmtArg(long long v) : kind(Int), i(v) {}
    FmtArg(short v) : kind(Int), i(v) {}
    FmtArg(signed char v) : kind(Int), i(v) {}
    FmtArg(unsigned v) : kind(UInt), u(v) {}
    FmtArg(unsigned long v) : kind(UInt), u(v) {}
    FmtArg(unsigned long long v) : kind(UInt), u(v) {}
    FmtArg(unsigned short v) : kind(UInt), u(v) {}
    FmtArg(unsigned char v) : kind(UInt), u(v) {}
    FmtArg(bool v) : kind(Int), i(v ? 1 : 0) {}
    FmtArg(char v) : kind(Int), i(static_cast<unsigned char>(v)) {}
    FmtArg(char16_t v) : kind(UInt), u(v) {}
    FmtArg(double v) : kind(Double), d(v) {}
    FmtArg(float v) : kind(Double), d(v) {}
    FmtArg(const char16_t* s) : kind(WStr), p(s), len(SIZE_MAX) {}
    FmtArg(const char* s) : kind(AStr), p(s), len(SIZE_MAX) {}
    FmtArg(const std::u16string& s) : kind(WStr), p(s.data()), len(s.size()) {}
    FmtArg(std::u16string_view s) : kind(WStr), p(s.data()), len(s.size()) {}
    FmtArg(const std::string& s) : kind(AStr), p(s.data()), len(s.size()) {}
    FmtArg(std::string_view s) : kind(AStr), p(s.data()), len(s.size()) {}
    FmtArg(const CString& s);
    FmtArg(const CStringA& s);
    FmtArg(std::nullptr_t) : kind(Ptr), p(nullptr) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
        FmtArg(T* ptr)
        : kind(Ptr), p(ptr) {}
};

// Appends the formatted text to out. Unknown conversions are copied as they
// stand; a missing argument formats as empty (strings) or 0 (numbers).
void formatWide(std::u16string& out, std::u16string_view pattern, std::initializer_list<FmtArg> args);
void formatNarrow(std::string& out, std::string_view pattern, std::initializer_list<FmtArg> args);

}  // namespace platform
