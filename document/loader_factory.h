// Which page loader turns an answer into a page: the kinds the load jobs
// ask for, and the makers the loaders register for them.
//
// The loaders live above the jobs' own code, so each loader family puts its
// maker in here (tests put their own); a kind with no maker gives null and
// the job ends without a page. The shell's switch (cmd::kLoaderSwitch) makes every
// finished direct load take the error page.
#pragma once

#include <atomic>

class IPageLoader;

class MPageLoaderFactory {
public:
    enum Kind { kImage = 0, kMarkup = 1, kError = 2, kKindCount = 3 };
    // A new loader that the caller deletes after its load.
    using Maker = IPageLoader* (*)();

    // Null takes the kind's maker away.
    static void registerMaker(Kind kind, Maker maker);
    static Maker maker(Kind kind);
    // A new loader of that kind, or null when none is registered.
    static IPageLoader* create(Kind kind);

    static void setErrorPageSwitch(bool on);
    static bool errorPageSwitch();
};
