#include "platform/line_breaks.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

struct Closer {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

UBreakIterator* threadIterator() {
    thread_local std::unique_ptr<UBreakIterator, Closer> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* b = ubrk_open(UBRK_LINE, "zh", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            if (b) ubrk_close(b);
            b = nullptr;
        }
        return std::unique_ptr<UBreakIterator, Closer>(b);
    }();
    return it.get();
}

}  // namespace

void LineBreaks::setText(const char16_t* text, int length, char16_t before) {
    buffer_.clear();
    offset_ = before ? 1 : 0;
    if (before) buffer_.push_back(before);
    if (text && length > 0) buffer_.append(text, size_t(length));
    UBreakIterator* b = threadIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (b) ubrk_setText(b, buffer_.data(), int32_t(buffer_.size()), &status);
    ok_ = b && U_SUCCESS(status);
}

int LineBreaks::lastBreak(int from, int limit) {
    if (!ok_ || limit <= from) return -1;
    UBreakIterator* b = threadIterator();
    const int32_t end = int32_t(buffer_.size());
    int32_t at = limit + offset_;
    if (at >= end) return limit;  // the end of the text always ends a line
    int32_t p = ubrk_preceding(b, at + 1);
    if (p == UBRK_DONE) return -1;
    p -= offset_;
    return p > from ? p : -1;
}

int LineBreaks::nextBreak(int from) {
    const int length = int(buffer_.size()) - offset_;
    if (!ok_ || from >= length) return length;
    int32_t p = ubrk_following(threadIterator(), from + offset_);
    if (p == UBRK_DONE) return length;
    return std::min(length, int(p) - offset_);
}

bool LineBreaks::breakAtStart() {
    if (!ok_ || offset_ == 0 || buffer_.size() < 2) return true;
    return ubrk_isBoundary(threadIterator(), offset_) != 0;
}

}  // namespace platform
