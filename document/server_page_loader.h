// Pages the service stored ahead of time, opened without the network.
//
// The service pushes whole pages into the server parameter store: each is a
// container message under a key, holding the page's markup and its
// pictures. MCDXHTMLPageLoader runs the ordinary markup load over that
// markup (read from memory, no decoder), takes the pictures from the
// container instead of fetching them, and never hands the page to the
// observer: the caller decides what becomes of it. With a typesetter lent
// to it, the stored markup is typeset into the page that typesetter is
// building (an included page) and no page of its own is made.
//
// Stored pages are addressed "ext:lp:KEY"; a key of the form "file://NAME"
// names the plain store entry NAME (the form the application context gives
// the dialogs it queues). Run on whatever thread asks; the store has its own
// lock.
#pragma once

#include "document/markup_loader.h"
#include "net/service_messages.h"

class MCDXHTMLPageLoader : public MWMLPageLoader {
public:
    // The prefix of stored-page addresses.
    static constexpr std::u16string_view kPrefix = u"ext:lp:";

    // page: the page an entry is loaded into (a rebuild); null makes one.
    explicit MCDXHTMLPageLoader(MZVPage* page = nullptr);
    ~MCDXHTMLPageLoader() override;

    // The stored page of the address (or bare key), built into a new page,
    // or typeset into the typesetter's page when one is given. Answers the
    // page with one reference for the caller (the typesetter's page gets
    // none), or null when the store has no such entry or the load failed.
    static MZVPage* loadStoredPageByKey(const CString& url, MZoneListener* observer, MTypeSet* typeset);
    bool loadByKey(const CString& url, MZoneListener* observer, MTypeSet* typeset);
    // Lends a typesetter for one load; the loader never destroys it.
    void setLoadContext(MTypeSet* typeset) { lent_ = typeset; }

    // The store key of an address: the text after "ext:lp:" (or after any
    // "ext:" word of that length), and of "file://NAME" the NAME.
    static CString keyOf(const CString& url);

    bool beginLoad() override;
    void createDocument() override;
    void finishLoad() override;

    MZVPage* page() const { return page_; }

private:
    CString pageUrl_;
    MCDXhtml2 container_;
    MZVPage* given_ = nullptr;
};

// Fills the server-page hook of the client actions with the stored pages.
void registerStoredPages();
