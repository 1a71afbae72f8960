// The in-memory debug log and bounded formatting (see log.h).
#include "support/log.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

MLog* MLog::instance() {
    // Never destroyed: threads may still log while the process exits.
    static MLog* log = new MLog;
    return log;
}

void MLog::append(std::u16string_view text) {
    tovalib::MLockGuard guard(lock_);
    if (text.empty()) return;
    // A single write past the limit leaves its own first kKeep characters
    // and nothing older, whatever the log held.
    if (text.size() > size_t(kLimit)) {
        pieces_.clear();
        pieces_.emplace_back(text.substr(0, size_t(kKeep)));
        length_ = kKeep;
        return;
    }
    pieces_.emplace_back(text);
    length_ += int(text.size());
    if (length_ <= kLimit) return;
    // Keep the newest kKeep characters of the newest-first text: drop whole
    // old pieces, then cut the oldest survivor down to its beginning.
    while (length_ - int(pieces_.front().size()) >= kKeep) {
        length_ -= int(pieces_.front().size());
        pieces_.pop_front();
    }
    if (length_ > kKeep) {
        std::u16string& oldest = pieces_.front();
        oldest = std::u16string(oldest, 0, oldest.size() - size_t(length_ - kKeep));
        length_ = kKeep;
    }
}

CString MLog::text() const {
    tovalib::MLockGuard guard(lock_);
    std::u16string out(size_t(length_), u'\0');
    size_t at = 0;
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        std::copy(it->begin(), it->end(), out.begin() + std::ptrdiff_t(at));
        at += it->size();
    }
    return CString(std::move(out));
}

int MLog::length() const {
    tovalib::MLockGuard guard(lock_);
    return length_;
}

void MLog::clear() {
    tovalib::MLockGuard guard(lock_);
    pieces_.clear();
    length_ = 0;
}

int formatCharsV(char* destination, int capacity, std::string_view format,
                 std::initializer_list<platform::FmtArg> args) {
    std::string out;
    platform::formatNarrow(out, format, args);
    if (!destination || capacity <= 0 || out.size() >= size_t(capacity))
        throw std::invalid_argument("formatChars: destination too small");
    std::memcpy(destination, out.data(), out.size());
    destination[out.size()] = '\0';
    return int(out.size());
}

void CStringA_appendFormatV(CStringA& string, std::string_view format, std::initializer_list<platform::FmtArg> args) {
    platform::formatNarrow(string.str(), format, args);
}
