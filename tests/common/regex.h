// <regex> for the tests. GCC 12 warns that libstdc++'s own regex automaton
// may use an uninitialised std::function once it is inlined into a
// sanitizer build; the warning is about the library's code, not ours, so it
// is silenced for the header's lines only.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
