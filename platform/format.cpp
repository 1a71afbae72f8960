// One formatter serves both widths: the pattern is walked as code units of
// its own width, each conversion is rendered into a small 8-bit buffer (or a
// string copy for %s) and widened or narrowed on the way out. Numbers go
// through snprintf with a rebuilt, validated conversion so flags, width and
// precision behave exactly as C's printf.
#include "platform/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cstring.h"

namespace platform {

// The argument borrows the string's characters without copying them, so the string must stay alive
// and unchanged until formatting ends. Storing the length spares a scan for the terminator and
// lets embedded NULs through.
FmtArg::FmtArg(const CString& s) : kind(WStr), p(s.str().data()), len(s.str().size()) {}
FmtArg::FmtArg(const CStringA& s) : kind(AStr), p(s.str().data()), len(s.str().size()) {}

namespace {

// Caps that keep a hostile pattern ("%999999999d") from allocating.
constexpr int kMaxWidth = 4096;
// Together with the width cap this bounds the integer buffer below: 4096 + 32 bytes at most.
constexpr int kMaxPrecision = 4096;

// For width and precision, -1 means "not given". Zero is a real value: "%.0f" and "%f" differ.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
};

// Output sink for one pattern width. Both specializations offer the same four calls, so formatImpl
// and renderString are written once; they hold a reference, so copying a sink still appends to the
// same string.
template <class Ch>
struct Out;

template <>
struct Out<char16_t> {
    std::u16string& s;
    void bytes(std::string_view b) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended into
        // 0xFFxx.
        for (unsigned char c : b) s += char16_t(c);
    }
    void wide(std::u16string_view w) { s.append(w); }
    void narrow(std::string_view n) { s += utf8ToUtf16(n); }
    void ch(char32_t c) { s += char16_t(c); }
};

template <>
struct Out<char> {
    std::string& s;
    void bytes(std::string_view b) { s.append(b); }
    void wide(std::u16string_view w) { s += utf16ToUtf8(w); }
    void narrow(std::string_view n) { s.append(n); }
    void ch(char32_t c) {
        // ASCII goes out as one byte; a larger code unit becomes a UTF-8 sequence, so 0xE9 is
        // written as the two bytes C3 A9.
        if (c < 0x80)
            s += char(c);
        else
            s += utf16ToUtf8(std::u16string(1, char16_t(c)));
    }
};

// A length of SIZE_MAX marks a NUL-terminated string whose end must be searched for. The null test
// comes first because that search would read through the pointer.
std::u16string_view wideOf(const FmtArg& a) {
    const char16_t* p = static_cast<const char16_t*>(a.p);
    if (!p) return u"(null)";
    if (a.len == SIZE_MAX) return std::u16string_view(p);
    return std::u16string_view(p, a.len);
}

std::string_view narrowOf(const FmtArg& a) {
    const char* p = static_cast<const char*>(a.p);
    if (!p) return "(null)";
    if (a.len == SIZE_MAX) return std::string_view(p);
    return std::string_view(p, a.len);
}

long long asInt(const FmtArg* a) {
    if (!a) return 0;
    switch (a->kind) {
    case FmtArg::Int: return a->i;
    // Values above LLONG_MAX turn negative here, but the bits survive: 2^64-1 becomes -1 and %u
    // prints it as 18446744073709551615 again.
    case FmtArg::UInt: return static_cast<long long>(a->u);
    // Truncates toward zero, so 3.9 under %d prints 3.
    case FmtArg::Double: return static_cast<long long>(a->d);
    case FmtArg::Ptr: return static_cast<long long>(reinterpret_cast<uintptr_t>(a->p));
    default: return 0;
    }
}

// Integers are converted, so 3 under %f prints 3.000000; strings, pointers and a missing argument
// count as 0.
double asDouble(const FmtArg* a) {
    if (!a) return 0;
    switch (a->kind) {
    case FmtArg::Int: return double(a->i);
    case FmtArg::UInt: return double(a->u);
    case FmtArg::Double: return a->d;
    default: return 0;
    }
}

template <class Ch>
void renderString(Out<Ch>& out, const FmtArg* a, bool wideArg, const Conversion& sp) {
    // Precision and width count code units of the argument's own width; an
    // argument of the other width is converted first.
    bool left = sp.flags.find('-') != std::string::npos;
    // Precision cuts first, then width pads what is left: "%-6.3s" with "abcdef" gives "abc" and
    // three spaces. The width > 0 test also keeps -1 from becoming a huge size_t.
    auto emit = [&](auto text, auto write) {
        if (sp.precision >= 0 && size_t(sp.precision) < text.size()) text = text.substr(0, size_t(sp.precision));
        size_t n = sp.width > 0 && size_t(sp.width) > text.size() ? size_t(sp.width) - text.size() : 0;
        if (!left) out.bytes(std::string(n, ' '));
        write(text);
        if (left) out.bytes(std::string(n, ' '));
    };
    if (wideArg) {
        // Declared outside the branches because w may view it until emit returns. An argument that
        // is missing or not a string leaves w empty, and just the padding is written.
        std::u16string conv;
        std::u16string_view w;
        if (a && a->kind == FmtArg::WStr)
            w = wideOf(*a);
        else if (a && a->kind == FmtArg::AStr)
            w = conv = utf8ToUtf16(narrowOf(*a));
        emit(w, [&](std::u16string_view t) { out.wide(t); });
    } else {
        std::string conv;
        std::string_view nv;
        if (a && a->kind == FmtArg::AStr)
            nv = narrowOf(*a);
        else if (a && a->kind == FmtArg::WStr)
            nv = conv = utf16ToUtf8(wideOf(*a));
        emit(nv, [&](std::string_view t) { out.narrow(t); });
    }
}

template <class Ch>
void formatImpl(Out<Ch> out, std::basic_string_view<Ch> pat, std::initializer_list<FmtArg> args) {
    const FmtArg* next = args.begin();
    // Once the arguments run out this yields null, which later conversions render as zero or an
    // empty string instead of reading past the list.
    auto take = [&]() -> const FmtArg* { return next != args.end() ? next++ : nullptr; };
    const bool widePattern = std::is_same_v<Ch, char16_t>;

    size_t i = 0;
    while (i < pat.size()) {
        Ch c = pat[i];
        // Literal text is copied a whole run at a time. Splitting at '%' cannot cut a UTF-8
        // sequence or a surrogate pair, since neither contains that code unit.
        if (c != Ch('%')) {
            size_t j = i;
            while (j < pat.size() && pat[j] != Ch('%')) ++j;
            if constexpr (std::is_same_v<Ch, char16_t>)
                out.wide(pat.substr(i, j - i));
            else
                out.narrow(pat.substr(i, j - i));
            i = j;
            continue;
        }
        // Remembers the '%' so that an unfinished or unknown conversion can be copied verbatim.
        size_t start = i++;
        if (i < pat.size() && pat[i] == Ch('%')) {
            out.ch('%');
            ++i;
            continue;
        }
        Conversion sp;
        // (strchr would also "find" a NUL, which must not become a flag.)
        while (i < pat.size() && pat[i] > 0 && pat[i] < 128 && std::strchr("-+ #0", char(pat[i])))
            sp.flags += char(pat[i++]);
        // Reads a width or precision, or returns -1 if none stands here. A '*' consumes an
        // argument, so the order is width, precision, then the value.
        auto number = [&](int cap) {
            if (i < pat.size() && pat[i] == Ch('*')) {
                ++i;
                long long v = asInt(take());
                return int(std::clamp<long long>(v, -1, cap));
            }
            if (i >= pat.size() || pat[i] < Ch('0') || pat[i] > Ch('9')) return -1;
            long long v = 0;
            while (i < pat.size() && pat[i] >= Ch('0') && pat[i] <= Ch('9')) {
                // Capping at each digit prevents overflow: "99999" runs 9, 99, 999, 4096, 4096.
                v = std::min<long long>(v * 10 + (pat[i] - Ch('0')), cap);
                ++i;
            }
            return int(v);
        };
        sp.width = number(kMaxWidth);
        if (sp.width < 0 && sp.width != -1) sp.width = -1;
        if (i < pat.size() && pat[i] == Ch('.')) {
            ++i;
            sp.precision = number(kMaxPrecision);
            // A dot with no digits means precision 0, as in C.
            if (sp.precision < 0) sp.precision = 0;
        }
        // Size prefixes carry no meaning here: every argument knows its type.
        while (i < pat.size()) {
            Ch m = pat[i];
            if (m == Ch('h') || m == Ch('l') || m == Ch('z') || m == Ch('j') || m == Ch('t') || m == Ch('L') ||
                m == Ch('q')) {
                ++i;
            } else if (m == Ch('I') && i + 2 < pat.size() &&
                       ((pat[i + 1] == Ch('6') && pat[i + 2] == Ch('4')) ||
                        (pat[i + 1] == Ch('3') && pat[i + 2] == Ch('2')))) {
                // Skips I64 or I32 as a unit. An 'I' followed by something else stays and becomes
                // the conversion character, which the default case copies out.
                i += 3;
            } else {
                break;
            }
        }
        if (i >= pat.size()) {
            // An unfinished conversion is copied as it stands.
            if constexpr (std::is_same_v<Ch, char16_t>)
                out.wide(pat.substr(start));
            else
                out.narrow(pat.substr(start));
            break;
        }
        Ch conv = pat[i++];
        // Units past ASCII map to '?', which no case handles. Plain narrowing would turn U+0164
        // into 'd' and consume an argument.
        char cv = conv < 128 ? char(conv) : '?';
        switch (cv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const FmtArg* a = take();
            std::string fmt(1, '%');
            fmt += sp.flags;
            if (sp.width >= 0) fmt += std::to_string(sp.width);
            if (sp.precision >= 0) (fmt += '.') += std::to_string(sp.precision);
            // asInt returns long long, so the rebuilt conversion must say ll whatever prefix the
            // pattern had: "%5.2hd" becomes "%5.2lld".
            fmt += "ll";
            fmt += cv;
            // The 32 spare bytes hold sign, prefix, digits and NUL. With neither width nor
            // precision, -1 + 32 wraps to 31, still enough for the 22 octal digits of a 64-bit
            // value.
            std::string buf(size_t(std::max(sp.width, sp.precision)) + 32, '\0');
            long long v = asInt(a);
            // A negative value printed unsigned keeps the width of its
            // argument, as printf does with a 32-bit int.
            if (cv != 'd' && cv != 'i' && a && a->kind == FmtArg::Int && v < 0 && v >= INT32_MIN)
                v = static_cast<long long>(static_cast<uint32_t>(v));
            int n = std::snprintf(buf.data(), buf.size(), fmt.c_str(), v);
            buf.resize(n > 0 ? size_t(n) : 0);
            out.bytes(buf);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            double v = asDouble(take());
            std::string fmt(1, '%');
            fmt += sp.flags;
            if (sp.width >= 0) fmt += std::to_string(sp.width);
            if (sp.precision >= 0) (fmt += '.') += std::to_string(sp.precision);
            fmt += cv;
            // Measured first because the length depends on the value: 1e308 under %f has 309
            // digits before the point.
            int need = std::snprintf(nullptr, 0, fmt.c_str(), v);
            std::string buf(size_t(std::max(need, 0)) + 1, '\0');
            int n = std::snprintf(buf.data(), buf.size(), fmt.c_str(), v);
            buf.resize(n > 0 ? size_t(n) : 0);
            out.bytes(buf);
            break;
        }
        case 'c':
        case 'C': {
            const FmtArg* a = take();
            // %c takes a unit of the pattern's own width and %C one of the other, hence the mask:
            // 16 bits for wide, 8 for narrow.
            char32_t ch = char32_t(asInt(a) & (widePattern == (cv == 'c') ? 0xFFFF : 0xFF));
            std::string padding;
            if (sp.width > 1) padding.assign(size_t(sp.width - 1), ' ');
            bool left = sp.flags.find('-') != std::string::npos;
            if (!left) out.bytes(padding);
            out.ch(ch);
            if (left) out.bytes(padding);
            break;
        }
        case 's':
        case 'S': {
            const FmtArg* a = take();
            // Same rule as for %c. It picks the units that width counts: in a narrow pattern, "é"
            // gets two spaces from "%4s" (two bytes) but three from "%4S" (one UTF-16 unit).
            bool wideArg = widePattern == (cv == 's');
            renderString(out, a, wideArg, sp);
            break;
        }
        case 'p': {
            const FmtArg* a = take();
            char buf[32];
            // Flags, width and precision are parsed but not applied here; the result is at least
            // eight uppercase hex digits.
            std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(asInt(a)));
            out.bytes(buf);
            break;
        }
        default:
            // An unknown conversion is copied from its '%' on, so "%5y" stays "%5y" and takes no
            // argument for the value.
            if constexpr (std::is_same_v<Ch, char16_t>)
                out.wide(pat.substr(start, i - start));
            else
                out.narrow(pat.substr(start, i - start));
            break;
        }
    }
}

}  // namespace

// Appends to out without clearing it. Neither the pattern nor an argument may point into out,
// because growing it can move its storage.
void formatWide(std::u16string& out, std::u16string_view pattern, std::initializer_list<FmtArg> args) {
    formatImpl<char16_t>(Out<char16_t>{out}, pattern, args);
}

void formatNarrow(std::string& out, std::string_view pattern, std::initializer_list<FmtArg> args) {
    formatImpl<char>(Out<char>{out}, pattern, args);
}

}  // namespace platform
