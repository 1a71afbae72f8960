/*
 * Keeps the borrowed pointers of a load for the derived loaders, and reads UTF-16 text from memory
 * in single units or blocks.
 */
#include "document/page_loader.h"

#include <algorithm>

#include "support/stream.h"

bool IPageLoader::load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request) {
    response_ = response;
    source_ = source;
    observer_ = observer;
    request_ = request;
    return !isCancelled();
}

void IPageLoader::closeSource() {
    if (source_) source_->close();
}

MStringReader::MStringReader(const char16_t* text, int length) : text_(text ? text : u"") {
    if (length < 0) {
        length = 0;
        while (text_[length] != 0) ++length;
    }
    length_ = length;
}

// Answers -1 once the text is used up, otherwise the number copied, which may be less than max
// near the end.
int MStringReader::readMany(char16_t* out, int max) {
    if (position_ >= length_) return -1;
    int n = std::min(max, length_ - position_);
    std::copy(text_ + position_, text_ + position_ + n, out);
    position_ += n;
    return n;
}
