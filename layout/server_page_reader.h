// The service's rendered-page stream: records that carry text pages the
// device typesets itself, laid-out pages whose items the server has placed,
// gzip blocks of further records, and the pictures of the page.
//
// MServerPageReader::buildServerPage reads records until the stream ends and
// hands each to its builder: element bodies go through buildServerElement
// into the typesetter, laid-out items to MServerLayoutBuilder, pictures to
// the page by URL or request id. The stream is untrusted: every length is
// checked against the data that is there and capped (picture bytes, inflated
// bytes, gzip nesting, elements per page), and geometry and ids are checked
// where they are used. A stream that breaks off leaves the page as far as it
// was built; failed() then says so, and the page is marked incomplete.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/cstring.h"

class MHtmlForm;
class MInputStream;
class MTypeSet;
class MZVPage;

// Saved-login fill for the service's pages, installed by the layer that
// keeps the logins: `form` when a form of a text page closes (and for each
// form of a laid-out page), `page` when a label of a text page closes.
// Null: the fields stay as the page gave them.
struct MServerLoginFill {
    using FormFill = void (*)(MHtmlForm* form, MZVPage* page);
    using PageFill = void (*)(MZVPage* page);
    static void install(FormFill form, PageFill page);
    static void fillForm(MHtmlForm* form, MZVPage* page);
    static void fillPage(MZVPage* page);
};

// What the owner of a read (the page loader or the service job) hears.
class MServerPageListener {
public:
    virtual ~MServerPageListener() = default;
    // Polled before each record and each element; true ends the read.
    virtual bool cancelled() { return false; }
    // Around each record: (code, 0) before, (code, 1) after.
    virtual void recordEvent(int code, int phase) { (void)code, (void)phase; }
    // A record the owner reads itself; true when it did (the reader then
    // reads nothing more of it).
    virtual bool customRecord(MInputStream& stream, int code) {
        (void)stream, (void)code;
        return false;
    }
    virtual void nameValue(const CString& name, const CString& value) { (void)name, (void)value; }
    // The address cached pictures are stored under.
    virtual CString referrer() { return CString(); }
};

// The progress indicator of a load.
class MServerProgress {
public:
    virtual ~MServerProgress() = default;
    virtual void setPercentage(int percent) { (void)percent; }
    virtual void setText(const CString& text) { (void)text; }
    // 1 text, 2 images.
    virtual void setMode(int mode) { (void)mode; }
};

// Pictures of earlier pages, by key ("URL#w,h"); optional.
class MServerImageCache {
public:
    virtual ~MServerImageCache() = default;
    virtual bool lookup(const CString& key, std::vector<uint8_t>& bytes) = 0;
    virtual void store(const CString& key, const uint8_t* data, int size, const CString& referrer, int a, int b,
                       int c) = 0;
};

// One element of a text body: its tag and attribute slots.
struct MServerElement {
    static constexpr int kMaxNumbers = 18;
    int tag = 0;
    bool closing = false;
    CString s[5];
    int32_t i[10] = {};
    uint8_t b[2] = {};
    uint8_t f[4] = {};
    std::vector<int32_t> numbers;
    CString text;  // tag 0's string
    void reset() { *this = MServerElement(); }
};

class MServerPageReader {
public:
    // Caps on what a stream may make the reader hold or do.
    static constexpr int kMaxImageBytes = 8 * 1024 * 1024;     // one picture
    static constexpr int kMaxBodyBytes = 16 * 1024 * 1024;     // one body or block, compressed or not
    static constexpr int64_t kMaxInflated = 64 * 1024 * 1024;  // inflated bytes per page
    static constexpr int kMaxDepth = 4;                        // gzip blocks inside gzip blocks
    static constexpr int kMaxElements = 1000000;               // elements (and items) per page
    static constexpr int kMaxNumberCount = 1 << 20;            // ints in one number list

    // ts: the typesetter of the page being built, or null to only parse.
    MServerPageReader(MTypeSet* ts, MServerPageListener* listener = nullptr, MServerProgress* progress = nullptr);
    virtual ~MServerPageReader() = default;
    MServerPageReader(const MServerPageReader&) = delete;
    MServerPageReader& operator=(const MServerPageReader&) = delete;

    void setImageCache(MServerImageCache* cache) { cache_ = cache; }

    // Reads records until the end; false when the stream broke off or
    // passed a cap (what was built stays, the page is marked incomplete).
    bool buildServerPage(MInputStream& stream);
    // Reads elements until the closing tag 26, the end of the data or a
    // cancel; false when an element was cut short.
    bool buildServerElement(MInputStream& stream, int64_t bodyLength);
    // One picture record; false when it was cut short or too big.
    bool requestServerImages(MInputStream& stream);

    // The owner's own name/value pairs; true when it used the pair.
    virtual bool onNameValue(const CString& name, const CString& value) {
        (void)name, (void)value;
        return false;
    }

    bool failed() const { return failed_; }
    // The read ended at a cancel, before the stream's end.
    bool stopped() const { return stopped_; }
    const char* failure() const { return failure_; }
    int elementCount() const { return elements_; }
    int deliveredImages() const { return delivered_; }
    int64_t imageBytes() const { return imageBytes_; }
    int pendingFocusAlign() const { return focusAlign_; }

    // "zvfocus|<word>" to its focus placement (2 centre, 3 top, 4 bottom, 1
    // other); -1 for a text without the prefix.
    static int focusAlignOf(const CString& s1);

private:
    struct Expected {
        int32_t a = 0, b = 0, c = 0;
        bool delivered = false;
    };

    bool readRecords(MInputStream& stream, int depth);
    // The listener's cancel, remembered once seen.
    bool stopHere();
    bool textPage(MInputStream& stream, int code, int depth);
    bool laidOutPage(MInputStream& stream, int code);
    bool gzipBlock(MInputStream& stream, int depth);
    bool droppedBody(MInputStream& stream);
    bool readElement(MInputStream& stream, MServerElement& e);
    void dispatch(const MServerElement& e);
    void input(const MServerElement& e);
    void fieldFlags(const MServerElement& e);
    void expectImage(const CString& source, const MServerElement& e);
    void deliverCached();
    void imageProgress();
    // Reads n bytes (n checked by the caller) without trusting n for the
    // allocation: the buffer grows with what arrives.
    bool readBytes(MInputStream& stream, int64_t n, std::vector<uint8_t>& out);
    // Inflates a whole gzip body under the page's inflated-bytes budget.
    bool inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
    bool fail(const char* why);

    MTypeSet* ts_;
    MServerPageListener* listener_;
    MServerProgress* progress_;
    MServerImageCache* cache_ = nullptr;
    MServerPageListener quietListener_;
    MServerProgress quietProgress_;

    bool titleMode_ = false;
    int focusAlign_ = -1;       // pending until its link closes
    int placeAlign_ = -1;       // what the page was given, placed once laid out
    int focusRegion_ = -1;      // the link the focus placement is for
    bool labelClosed_ = false;  // saved logins wait for the body's end
    int elements_ = 0;
    int64_t bodyLength_ = 0;
    int64_t bodyStart_ = 0;  // consumed bytes of the body at its start (progress)
    int64_t imageBytes_ = 0;
    int delivered_ = 0;
    int expectedCount_ = 1;
    bool imageMode_ = false;
    int64_t inflated_ = 0;
    bool failed_ = false;
    bool stopped_ = false;
    const char* failure_ = "";
    std::map<CString, Expected> expected_;
};
