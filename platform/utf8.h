// UTF-16 to UTF-8 onto the end of a string that is already there (a lone
// surrogate becomes U+FFFD), for writers that build long text piece by
// piece without a string of their own per piece.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void appendUtf8(std::string& out, std::u16string_view in);

}  // namespace platform
