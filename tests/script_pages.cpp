// Prints the pages the page registry lists, one a line, for scripts/monkey:
// the page's name, how it is reached ("open ADDRESS" or "command N") and
// its "ext:script:" words, separated by tabs (the words by blanks).
#include <cstdio>

#include "pages/page_registry.h"
#include "shell/local_page.h"

int main() {
    registerInternalPages();
    for (const MLocalPageHandler::ScriptPage& page : MLocalPageHandler::scriptPages()) {
        std::string words;
        for (const CString& w : page.words) words += (words.empty() ? "" : " ") + w.toUtf8();
        const std::string reach =
            page.address.IsEmpty() ? "command " + std::to_string(page.command) : "open " + page.address.toUtf8();
        std::printf("%s\t%s\t%s\t%s\n", page.name.toUtf8().c_str(), reach.c_str(), page.testOnly ? "test" : "-",
                    words.c_str());
    }
    return 0;
}
