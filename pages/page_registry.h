// The internal pages' side of the page factory: registerInternalPages gives
// the shell every "ext:page:" maker, the commands that open a page with a
// record, and the services the shell asks of the pages (IPageServices).
// Once, at start, before the first window opens; the program's main() and
// the test suites that open pages call it.
#pragma once

void registerInternalPages();
