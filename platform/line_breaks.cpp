#include "platform/line_breaks.h"

#include <unicode/ubrk.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/shared_library.h"

namespace platform {
namespace {

// ICU is opened on the first text the few rules below do not cover: most
// pages never need it, and mapping it (and the C++ runtime it brings) costs
// every start-up a few milliseconds. Its functions carry the version in
// their names, as its headers spell them.
#define VORLA_ICU_STR2(x) #x
#define VORLA_ICU_STR(x) VORLA_ICU_STR2(x)
#define VORLA_ICU_FUNCTIONS(X) \
    X(ubrk_open)               \
    X(ubrk_close)              \
    X(ubrk_setText)            \
    X(ubrk_next)               \
    X(ubrk_isBoundary)

struct IcuApi {
#define VORLA_ICU_MEMBER(name) decltype(&::name) name = nullptr;
    VORLA_ICU_FUNCTIONS(VORLA_ICU_MEMBER)
#undef VORLA_ICU_MEMBER
    bool ready = false;
};

const IcuApi& icu() {
    static IcuApi api;
    static SharedLibrary library({"libicuuc.so." VORLA_ICU_STR(U_ICU_VERSION_MAJOR_NUM), "libicuuc.so"});
    static std::once_flag once;
    std::call_once(once, [] {
        if (!library.open()) return;
        bool all = true;
#define VORLA_ICU_FIND(name) all = library.find(VORLA_ICU_STR(name), &api.name) && all;
        VORLA_ICU_FUNCTIONS(VORLA_ICU_FIND)
#undef VORLA_ICU_FIND
        api.ready = all;
    });
    return api;
}

struct Closer {
    void operator()(UBreakIterator* b) const { icu().ubrk_close(b); }
};

// Null when ICU cannot be had: the few rules then answer for all text.
UBreakIterator* threadIterator() {
    thread_local std::unique_ptr<UBreakIterator, Closer> it = []() -> std::unique_ptr<UBreakIterator, Closer> {
        if (!icu().ready) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* b = icu().ubrk_open(UBRK_LINE, "zh", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (b) icu().ubrk_close(b);
            b = nullptr;
        }
        return std::unique_ptr<UBreakIterator, Closer>(b);
    }();
    return it.get();
}

bool isIdeograph(char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Separators inside numbers and words (full stop, comma, colon): no break
// before one, and after a blank one may open a number, which has rules of
// its own.
bool isSeparator(char16_t c) { return c == u'.' || c == u',' || c == u':'; }

// The ideographic comma, full stop and full-width comma close what came
// before: no break before one, a break after one.
bool isClosing(char16_t c) { return c == 0x3001 || c == 0x3002 || c == 0xFF0C; }

// The breaks the few rules allow (LineBreaks::simpleBreakBefore): all of
// them for text of ASCII letters, digits and blanks, the common ideographs
// and the punctuation around them, which is most of what pages hold; the
// best there is for other text when ICU cannot be had.
void markSimpleBreaks(const char16_t* text, int length, std::vector<uint32_t>& bits) {
    for (int p = 1; p < length; ++p)
        if (LineBreaks::simpleBreakBefore(text[p - 1], text[p])) bits[size_t(p) / 32] |= 1u << (p % 32);
}

}  // namespace

bool LineBreaks::isSimple(const char16_t* text, int length) {
    for (int p = 0; p < length; ++p) {
        const char16_t c = text[p];
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
              isSeparator(c) || isClosing(c) || c == 0xBB || isIdeograph(c)))
            return false;
        if (isSeparator(c) && p > 0 && text[p - 1] == u' ') return false;
    }
    return true;
}

bool LineBreaks::simpleBreakBefore(char16_t a, char16_t b) {
    const bool keepBefore = b == u' ' || isSeparator(b) || isClosing(b) || (b == 0xBB && a != u' ');
    return !keepBefore && a != 0xBB && (a == u' ' || isClosing(a) || isIdeograph(a) || isIdeograph(b));
}

void LineBreaks::opportunities(const char16_t* text, int length, std::vector<uint32_t>& bits) {
    bits.assign(size_t(std::max(0, length)) / 32 + 1, 0);
    if (!text || length <= 0) return;
    auto set = [&](int p) { bits[size_t(p) / 32] |= 1u << (p % 32); };
    set(length);
    UBreakIterator* b = isSimple(text, length) ? nullptr : threadIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (b) icu().ubrk_setText(b, text, length, &status);
    if (!b || U_FAILURE(status)) {
        markSimpleBreaks(text, length, bits);
        return;
    }
    for (int32_t p = icu().ubrk_next(b); p != UBRK_DONE && p <= length; p = icu().ubrk_next(b))
        if (p > 0) set(p);
}

void LineBreaks::setText(const char16_t* text, int length, char16_t before) {
    buffer_.clear();
    offset_ = before ? 1 : 0;
    if (before) buffer_.push_back(before);
    if (text && length > 0) buffer_.append(text, size_t(length));
}

bool LineBreaks::breakAtStart() {
    if (offset_ == 0 || buffer_.size() < 2) return true;
    // Most runs meet plain text, where the few rules answer as the iterator
    // does: it is asked only about the rest.
    const int length = int(buffer_.size());
    if (isSimple(buffer_.data(), length)) return simpleBreakBefore(buffer_[0], buffer_[1]);
    UBreakIterator* b = threadIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (b) icu().ubrk_setText(b, buffer_.data(), int32_t(length), &status);
    if (!b || U_FAILURE(status)) return simpleBreakBefore(buffer_[0], buffer_[1]);
    return icu().ubrk_isBoundary(b, offset_) != 0;
}

}  // namespace platform
