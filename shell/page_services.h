// What the shell needs of the internal pages, which live in a folder above
// it and fill this in at start (the program's main() installs them; a shell
// without pages, as in some tests, gets the empty answers below).
//
// UI thread only, except stopPageWork, which the program's end calls.
#pragma once

#include "platform/cstring.h"

class MCommandHandler;

class IPageServices {
public:
    virtual ~IPageServices() = default;

    // The installed services, or a set of empty answers when none is.
    static IPageServices& instance();
    // Installs `services` (kept, not owned); null puts the empty ones back.
    static void install(IPageServices* services);

    // The handler of the download pages, asked after the local pages' one;
    // null: none.
    virtual MCommandHandler* downloadPageHandler() { return nullptr; }
    // The start page's address (command 513 without a page of its own).
    virtual CString startPageAddress() { return CString(u"ext:page:homepage"); }
    // Registers the start page's tags with the markup loader.
    virtual void installStartPageTags() {}
    // The address the initialisation page "file://e.html" stands for.
    virtual CString initFileAddress() { return CString(); }
    // Whether a first run checks the network before the start page (and
    // has opened the check page).
    virtual bool firstRunCheck() { return false; }
    // Ends the pages' own threads (tests of the service, plug-in downloads)
    // before the program goes.
    virtual void stopPageWork() {}
    // The internal address of the notice shown when a page's address was
    // refused; empty: the status line says it.
    virtual CString refusalPage(const CString& url) { return (void)url, CString(); }
    // The internal address of the notice shown for an internal page's
    // address that names no page this program has; empty: the status line.
    virtual CString missingPage(const CString& url) { return (void)url, CString(); }
};
