// The loaders of pages without markup: MImgPageLoader shows an answer that
// is an image as a page holding that one image; MErrorPagerLoader builds the
// error page of every load that did not end in a page (the status and a
// short explanation, back / retry / start-page links, a search box holding
// the failed address, the content type, the job's message, then the first
// lines of the server's own error body).
//
// Both run on the load job's thread, read the body through the job's
// stream with a cap of their own (never an allocation sized by the
// answer's Content-Length), and hand the page to the observer, which owns
// it from then on. Both register with the loader factory through
// registerNonMarkupLoaders().
#pragma once

#include "document/page_loader.h"

class MZVPage;
class MTypeSet;

class MImgPageLoader : public IPageLoader {
public:
    // The most an image answer may take; a larger one gets the error page.
    static constexpr int kMaxImageBytes = 8 << 20;

    static IPageLoader* create() { return new MImgPageLoader(); }
    // False (and the error page instead) when the body is cut short or too
    // large; an image that cannot be decoded still gives a page.
    bool load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request) override;
};

class MErrorPagerLoader : public IPageLoader {
public:
    // The most of the server's error body that is shown.
    static constexpr int kMaxBodyBytes = 6000;

    static IPageLoader* create() { return new MErrorPagerLoader(); }
    bool load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request) override;
};

// Puts the two makers into the loader factory.
void registerNonMarkupLoaders();

// A page of the application's size with its page font, for a loader to fill.
MZVPage* newLoaderPage();
