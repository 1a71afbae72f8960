/*
 * Decodes a stream of coded records into a page. buildServerPage runs readRecords, which picks a
 * handler by record code; gzipBlock calls readRecords again on what it unpacked, so nested records
 * take the same path. A text body is first held in memory whole, then buildServerElement reads it
 * element by element and dispatch turns each into typesetter calls. Failure, cancel, inflated-byte
 * and element totals are members shared by all nesting levels and are not reset between calls.
 * Pictures named by a text body are noted in expected_, which later picture records and the cache
 * are matched against.
 */
#include "layout/server_page_reader.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "layout/control.h"
#include "layout/server_layout_builder.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/image.h"
#include "support/gzip_stream.h"
#include "support/log.h"
#include "support/stream.h"
#include "support/string_utils.h"

namespace {

// Reads a memory block the reader owns and counts what it consumed.
class BlockStream : public MInputStream {
public:
    // Keeps a reference, not a copy: the vector must outlive the stream and must not change while
    // it is read.
    explicit BlockStream(const std::vector<uint8_t>& data) : data_(data) {}
    int read(uint8_t* buffer, int count) override {
        if (pos_ >= data_.size()) return kStreamEnd;
        // A negative count becomes 0 before the cast to size_t; cast directly it would turn into a
        // huge number and ask for everything that is left.
        const size_t n = std::min(size_t(std::max(count, 0)), data_.size() - pos_);
        std::copy_n(data_.data() + pos_, n, buffer);
        pos_ += n;
        return int(n);
    }
    size_t position() const { return pos_; }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

// Atomic, so the hooks can be installed on one thread while another reads a page. The fill
// functions load the pointer once into a local, so the pointer tested is the one called.
std::atomic<MServerLoginFill::FormFill> g_formFill{nullptr};
std::atomic<MServerLoginFill::PageFill> g_pageFill{nullptr};

bool isTextPage(int code) { return code == 1 || code == 20001 || code == 20003 || code == 20004 || code == 2005; }
bool isImage(int code) { return code == 2 || code == 10010 || code == 10011 || code == 10012; }

}  // namespace

void MServerLoginFill::install(FormFill form, PageFill page) {
    g_formFill = form;
    g_pageFill = page;
}

void MServerLoginFill::fillForm(MHtmlForm* form, MZVPage* page) {
    if (!form || !page) return;
    if (FormFill fill = g_formFill.load()) fill(form, page);
}

void MServerLoginFill::fillPage(MZVPage* page) {
    if (!page) return;
    if (PageFill fill = g_pageFill.load()) fill(page);
}

// A missing listener or progress is replaced by the reader's own quiet member, so the other
// methods call through both pointers without a null test. The pointers may therefore point into
// this object, which a copied reader would get wrong.
MServerPageReader::MServerPageReader(MTypeSet* ts, MServerPageListener* listener, MServerProgress* progress)
    : ts_(ts), listener_(listener ? listener : &quietListener_), progress_(progress ? progress : &quietProgress_) {}

// Keeps the first reason only; later failures, often results of the first, change nothing. It
// returns false in every case so that callers can write "return fail(...)". The pointer is stored,
// not the text, so the string must last as long as failure() may be asked.
bool MServerPageReader::fail(const char* why) {
    if (!failed_) {
        failed_ = true;
        failure_ = why;
        MLog::instance()->printf(u"[MServerPageReader] stream ends early: %s\n", CString::fromUtf8(why));
    }
    return false;
}

int MServerPageReader::focusAlignOf(const CString& s1) {
    if (!s1.StartsWith(u"zvfocus|")) return -1;
    const CString word = s1.Mid(9);  // from the tenth character on
    if (word == u"center") return 2;
    if (word == u"top") return 3;
    if (word == u"bottom") return 4;
    return 1;
}

bool MServerPageReader::buildServerPage(MInputStream& stream) {
    const bool ok = readRecords(stream, 0);
    // Sets a reason only if no handler gave a more exact one, since fail() ignores all but the
    // first.
    if (!ok) fail("read failed");
    if (failed_ && ts_ && ts_->getPage()) ts_->getPage()->incomplete = 1;
    return !failed_;
}

// Once set, stopped_ stays set, so every nesting level of readRecords unwinds. A cancel makes
// readRecords return true: it is not a failure and does not by itself mark the page incomplete.
bool MServerPageReader::stopHere() {
    if (listener_->cancelled()) stopped_ = true;
    return stopped_;
}

bool MServerPageReader::readRecords(MInputStream& stream, int depth) {
    for (;;) {
        // Every read nested in a record comes back here, so a cancel any of
        // them saw is seen here too.
        if (stopHere()) return true;
        int32_t code;
        if (!stream.readInt32BE(code)) return true;  // the data ends between records
        if (code == -1 || code == 255) return true;
        // Known codes that no branch below handles, such as 20000, are taken as having no body:
        // unless the listener reads the record, the next four bytes are the next code.
        const bool known = isTextPage(code) || isImage(code) || code == 20008 || code == 20011 || code == 40001 ||
                           code == 30001 || (code >= 3 && code <= 10001) || code == 20000;
        // The service's binary commands are read by the owner of the read.
        const bool command = code >= 30002 && code <= 30004;
        if (!known && !command) return true;  // an unknown code ends the stream
        listener_->recordEvent(code, 0);
        // The listener gets the first chance at every accepted code, also those with a handler
        // below. If it returns true, the stream must stand just behind the record, because the
        // next code is read from there.
        if (listener_->customRecord(stream, code)) {
            listener_->recordEvent(code, 1);
            if (failed_ || stopHere()) return true;
            continue;
        }
        if (command) return true;  // nobody reads it: the stream ends as for unknown codes
        bool ok = true;
        if (isTextPage(code))
            ok = textPage(stream, code, depth);
        else if (code == 20008 || code == 20011)
            ok = laidOutPage(stream, code);
        else if (code == 40001)
            ok = gzipBlock(stream, depth);
        else if (isImage(code))
            ok = requestServerImages(stream);
        else if (code == 30001)
            ok = droppedBody(stream);
        listener_->recordEvent(code, 1);
        if (!ok || failed_) return false;
    }
}

bool MServerPageReader::readBytes(MInputStream& stream, int64_t n, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t buf[4096];
    // Never asks for more than is still missing, so the stream is left at the first byte after the
    // block. For n = 5000 the requests are at most 4096 bytes and then the rest. On false, out
    // holds what did arrive, and callers use that part.
    while (int64_t(out.size()) < n) {
        const int want = int(std::min<int64_t>(sizeof buf, n - int64_t(out.size())));
        const int got = stream.read(buf, want);
        if (got <= 0) return false;
        out.insert(out.end(), buf, buf + got);
    }
    return true;
}

bool MServerPageReader::inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    out.clear();
    MByteArrayStream src(in.data(), int(in.size()), true);
    MGzipDecoder gz(&src);
    gz.setInputLength(int64_t(in.size()));
    uint8_t buf[16384];
    for (;;) {
        const int n = gz.read(buf, sizeof buf);
        // The end marker is tested first, so the tests below for negative and zero counts see only
        // broken or unfinished data.
        if (n == kStreamEnd) return true;
        if (n < 0) {
            // What inflated before the damage is kept and read.
            return fail("corrupt gzip data");
        }
        if (n == 0) return fail("gzip data cut short");
        // Counted over the whole life of the reader, so many small blocks, or blocks within
        // blocks, draw on the same budget as one large one. The piece that passes the limit is not
        // appended; the pieces before it stay in out.
        inflated_ += n;
        if (inflated_ > kMaxInflated) return fail("too many inflated bytes");
        out.insert(out.end(), buf, buf + n);
    }
}

bool MServerPageReader::textPage(MInputStream& stream, int code, int depth) {
    (void)depth;
    int32_t length, bodyLength, images;
    CString name;
    // This length is only tested for being positive; the number of bytes read below comes from
    // bodyLength.
    if (!stream.readInt32BE(length) || length <= 0) return fail("bad text page header");
    if (!stream.readUtfString(name) || !stream.readInt32BE(bodyLength) || !stream.readInt32BE(images))
        return fail("text page header cut short");
    if (bodyLength < 0 || bodyLength > kMaxBodyBytes) return fail("text body length out of range");
    // At least 1, because imageProgress divides by it.
    expectedCount_ = std::max(1, images);
    progress_->setMode(1);
    // Kilobytes for display, rounded down plus one: a body of 2048 bytes shows 3, one of 100 bytes
    // shows 1.
    progress_->setText(CString::formatted(u"Loading text -% dK", bodyLength / 1024 + 1));

    std::vector<uint8_t> raw;
    const bool whole = readBytes(stream, bodyLength, raw);
    std::vector<uint8_t> body;
    bool inflated = true;
    if (code == 20001 || code == 20004) {
        // A cut body inflates as far as it goes; the stream still ends.
        inflated = inflate(raw, body);
    } else {
        body.swap(raw);
    }
    // From here the length is that of the unpacked body, since the progress compares it with a
    // position in the unpacked data.
    bodyLength_ = int64_t(body.size());
    BlockStream in(body);
    bodyStart_ = 0;
    // The result is not needed here: a cut element has already called fail(), and the return below
    // tests failed_. Whatever was typeset stays.
    buildServerElement(in, bodyLength_);
    if (labelClosed_ && ts_) MServerLoginFill::fillPage(ts_->getPage());
    labelClosed_ = false;
    if (!whole) fail("text body cut short");
    progress_->setPercentage(100);
    if (ts_) {
        // Cached pictures are handed over before the page is laid out, and the focus region is
        // placed after it, when the regions have their positions. Alignment 1 sets the page's
        // focus index but asks for no placement.
        deliverCached();
        if (MZVPage* page = ts_->getPage()) {
            page->layoutHeight(false);
            if (placeAlign_ > 1 && focusRegion_ >= 0) page->placeRegion(focusRegion_, placeAlign_);
        }
    }
    return whole && inflated && !failed_;
}

bool MServerPageReader::laidOutPage(MInputStream& stream, int code) {
    int32_t length, value;
    CString name;
    if (!stream.readInt32BE(length) || !stream.readUtfString(name) || !stream.readInt32BE(value))
        return fail("laid-out page header cut short");
    MZVPage* page = ts_ ? ts_->getPage() : nullptr;
    // The guard is held only for this block and is gone before the builder starts. fixedLayout
    // also decides how later pictures arrive: requestServerImages delivers them by number and
    // deliverCached does nothing.
    if (page) {
        // A page the service laid out is a server-format page: it is shown
        // by the server-page engines, at its own zoom.
        auto g = page->lock();
        page->fixedLayout = 1;
        page->serverFormat = 1;
    }
    MServerLayoutBuilder builder;
    builder.init(page, progress_, listener_);
    // Items and text elements share one cap: after 400000 elements the builder may still make
    // 600000 items.
    builder.setItemBudget(kMaxElements - elements_);
    bool ok = true;
    // Code 20008 carries length bytes of gzip data, unpacked before the builder sees them. For
    // 20011 the items follow directly in the stream and the builder finds their end itself, so
    // length is not used.
    if (code == 20008) {
        if (length < 0 || length > kMaxBodyBytes) return fail("laid-out page length out of range");
        std::vector<uint8_t> raw, items;
        const bool whole = readBytes(stream, length, raw);
        ok = inflate(raw, items) && whole;
        BlockStream in(items);
        if (!builder.build(in)) ok = false;
        if (!whole) fail("laid-out page cut short");
    } else {
        ok = builder.build(stream);
    }
    elements_ += builder.itemCount();
    if (!ok) return fail(builder.failed() ? builder.failure() : "laid-out page cut short");
    return true;
}

bool MServerPageReader::gzipBlock(MInputStream& stream, int depth) {
    int32_t length;
    CString name;
    if (!stream.readInt32BE(length) || !stream.readUtfString(name)) return fail("gzip block header cut short");
    if (length < 0 || length > kMaxBodyBytes) return fail("gzip block length out of range");
    // The outer stream has depth 0, so with kMaxDepth at 4 four blocks can sit inside one another
    // and a fifth is refused.
    if (depth + 1 > kMaxDepth) return fail("gzip blocks nested too deep");
    std::vector<uint8_t> raw, records;
    const bool whole = readBytes(stream, length, raw);
    const bool ok = inflate(raw, records);
    // The inner records have a stream of their own. An end code among them ends only this block,
    // and the caller goes on with the record behind it.
    BlockStream in(records);
    // Records of a damaged block are read as far as they inflated.
    const bool inner = readRecords(in, depth + 1);
    if (!whole) return fail("gzip block cut short");
    return ok && inner && !failed_;
}

bool MServerPageReader::droppedBody(MInputStream& stream) {
    int32_t length, bodyLength, value;
    CString name;
    if (!stream.readInt32BE(length) || !stream.readUtfString(name) || !stream.readInt32BE(bodyLength) ||
        !stream.readInt32BE(value))
        return fail("dropped body header cut short");
    if (bodyLength < 0 || bodyLength > kMaxBodyBytes) return fail("dropped body length out of range");
    uint8_t buf[4096];
    // The body is read in pieces and thrown away, only to bring the stream to the next record.
    for (int64_t left = bodyLength; left > 0;) {
        const int got = stream.read(buf, int(std::min<int64_t>(sizeof buf, left)));
        if (got <= 0) return fail("dropped body cut short");
        left -= got;
    }
    return true;
}

// ---- elements

bool MServerPageReader::readElement(MInputStream& stream, MServerElement& e) {
    // Clears the slots of the element before, since the caller reuses one object. It also sets tag
    // to 0, so -1 can only come from the line below and tells a clean end from a cut element.
    e.reset();
    uint8_t raw;
    if (!stream.readByte(raw)) {
        e.tag = -1;  // no element began: the data ended between elements
        return false;
    }
    // The sign and size of the first byte carry the form: 0xE6 is -26 and closes tag 26, 6 opens
    // tag 6 without attributes, and 66 opens tag 6 with attributes up to a 0xFF byte.
    const int t = int8_t(raw);
    bool attributes = false;
    if (t < 0) {
        e.tag = -t;
        e.closing = true;
    } else if (t >= 60) {
        e.tag = t - 60;
        attributes = true;
    } else {
        e.tag = t;
    }
    while (attributes) {
        uint8_t a;
        if (!stream.readByte(a)) return false;
        if (a == 0xFF) break;
        // The attribute's number gives its type and its slot: up to 19 and from 128 a counted list
        // of ints, 20 to 39 a byte, 40 to 59 a flag without a value, 60 to 79 an int, 80 to 84 a
        // string. So 64 fills i[4] and 82 fills s[2]. Values beyond the slots are still read, or
        // the next attribute would start in the middle of one.
        if (a <= 19 || a >= 128) {
            int32_t count;
            if (!stream.readInt32BE(count) || count < 0 || count > kMaxNumberCount) return false;
            // Every number is read so the stream stays in step; the first 18 are kept.
            for (int32_t k = 0; k < count; ++k) {
                int32_t v;
                if (!stream.readInt32BE(v)) return false;
                if (k < MServerElement::kMaxNumbers) e.numbers.push_back(v);
            }
        } else if (a <= 39) {
            uint8_t v;
            if (!stream.readByte(v)) return false;
            if (a - 20 < 2) e.b[a - 20] = v;
        } else if (a <= 59) {
            if (a - 40 < 4) e.f[a - 40] = 1;
        } else if (a <= 79) {
            int32_t v;
            if (!stream.readInt32BE(v)) return false;
            if (a - 60 < 10) e.i[a - 60] = v;
        } else if (a <= 84) {
            if (!stream.readUtfString(e.s[a - 80])) return false;
        }
        // 85-127: a string slot with no value.
    }
    // The text follows the attributes. Tags 50 and 51 also carry a string, opening or closing,
    // which is read only to reach the next element.
    if (!e.closing && e.tag == 0) {
        if (!stream.readUtfString(e.text)) return false;
    } else if (e.tag == 50 || e.tag == 51) {
        CString unused;
        if (!stream.readUtfString(unused)) return false;
    }
    return true;
}

bool MServerPageReader::buildServerElement(MInputStream& stream, int64_t bodyLength) {
    // Only a BlockStream knows how far it has been read; for any other stream the progress is left
    // alone.
    auto* counted = dynamic_cast<BlockStream*>(&stream);
    MServerElement e;
    for (;;) {
        if (listener_->cancelled()) return true;
        if (!readElement(stream, e)) {
            if (e.tag == -1) return true;  // the end of the data between elements
            return fail("element cut short");
        }
        if (e.closing && e.tag == 26) return true;
        if (++elements_ > kMaxElements) return fail("too many elements");
        // Reports at elements 1, 301, 601 and so on. The +1 in the divisor prevents a division by
        // zero for an empty body and keeps the value below 100 until textPage reports the end.
        if (elements_ % 300 == 1 && counted) {
            const int64_t pct = int64_t(counted->position()) * 100 / (std::max<int64_t>(bodyLength, 0) + 1);
            progress_->setPercentage(int(std::clamp<int64_t>(pct, 0, 100)));
        }
        dispatch(e);
    }
}

// Acts on the field added last, so it has to follow directly on the call that added the field. The
// order of the slots is not that of the bits: f[0] gives 2 and f[1] gives 1.
void MServerPageReader::fieldFlags(const MServerElement& e) {
    if (!ts_ || !ts_->lastField()) return;
    uint32_t bits = 0;
    if (e.f[0]) bits |= 2;
    if (e.f[1]) bits |= 1;
    if (e.f[2]) bits |= 4;
    if (e.f[3]) bits |= 8;
    ts_->lastField()->addFlags(bits);
}

void MServerPageReader::expectImage(const CString& source, const MServerElement& e) {
    // Only pictures with a nonzero i[4] or i[5] are tracked, and so only those can be stored in
    // the cache or fetched from it.
    if (e.i[4] == 0 && e.i[5] == 0) return;
    if (expected_.size() >= size_t(kMaxElements)) return;
    // For a source "a.png" of 40 by 30 the key is "a.png#40,30". A picture record must carry
    // exactly this text as its name to be matched, and the cache uses the same key.
    const CString key = source + CString::formatted(u"#%d,%d", e.i[0], e.i[1]);
    Expected& x = expected_[key];
    x.a = e.i[4], x.b = e.i[5], x.c = e.i[3];
}

// Uses ts_ without a test; dispatch has already returned if there is none.
void MServerPageReader::input(const MServerElement& e) {
    const CString &name = e.s[2], &value = e.s[3];
    switch (e.b[1]) {
    case 0:
    case 1:
        ts_->addTextField(name, value, FIELD_TEXT, -1, e.b[1] == 1, e.i[3]);
        fieldFlags(e);
        return;
    case 2:
    case 3: {
        // f[0] is passed to addCheckBox here and not turned into a flag bit, which is why
        // fieldFlags is not used.
        ts_->addCheckBox(name, value, e.f[0] != 0, e.b[1]);
        if (MHtmlControl* f = ts_->lastField()) f->addFlags((e.f[1] ? 1u : 0u) | (e.f[3] ? 8u : 0u));
        return;
    }
    case 6:
        // The page never presets a file field's value.
        ts_->addFileInput(name, 307200);
        return;
    case 7: ts_->addHiddenField(name, value); return;
    case 8:
        ts_->addImageButton(e.s[0], value, name, e.i[0], e.i[1], e.s[1]);
        expectImage(e.s[0], e);
        return;
    default:  // 4, 5, 9 and above: buttons
        ts_->addSubmit(value, name, e.b[1]);
        return;
    }
}

void MServerPageReader::dispatch(const MServerElement& e) {
    if (e.tag == 0 && !e.closing) {
        if (!ts_) return;
        if (titleMode_)
            ts_->setPageTitle(e.text);
        else
            ts_->appendText(e.text);
        return;
    }
    if (e.tag == 19 && !e.closing) {
        // Runs before the test for a typesetter, so pairs are reported even when the stream is
        // only parsed. A pair that onNameValue uses reaches neither the page nor the listener.
        if (onNameValue(e.s[0], e.s[1])) return;
        CString name = e.s[0];
        if (ts_)
            ts_->addPayLink(name, e.s[1]);
        else
            name.MakeLower();
        listener_->nameValue(name, e.s[1]);
        return;
    }
    if (!ts_) return;
    MTypeSet& ts = *ts_;
    if (e.closing) {
        switch (e.tag) {
        case 2: titleMode_ = false; break;
        case 3:
            // The form is asked for while it is still the current one, before endForm.
            MServerLoginFill::fillForm(ts.currentForm(), ts.getPage());
            ts.endForm();
            break;
        case 4:
            ts.endLink();
            if (focusAlign_ >= 0) {
                if (MZVPage* page = ts.getPage()) {
                    // The link's last region: where the focus goes.
                    focusRegion_ = page->regionCount() - 1;
                    // Looks backwards for a region that has a resource. If none has one, the focus
                    // stays on the last region; on a page without regions the index is -1 and the
                    // page's focus is left as it was.
                    for (int k = focusRegion_; k >= 0; --k)
                        if (MRegion* r = page->regionAt(k); r && r->getResource()) {
                            focusRegion_ = k;
                            break;
                        }
                    if (focusRegion_ >= 0) page->focusIndex = focusRegion_;
                }
                // Given to the page once: later links leave the focus here.
                placeAlign_ = focusAlign_;
                focusAlign_ = -1;
            }
            break;
        case 5:
        case 7:
        case 9:
        case 23:
        case 43: ts.skipToLineEnd(); break;
        case 8:
        case 10:
        case 11:
        // The four style tags share this call, so the closing tag's number does not choose which
        // style ends.
        case 30: ts.popFont(); break;
        case 14: ts.selectOptionsFromList(nullptr); break;
        case 16: ts.endOption(); break;
        case 18: ts.clearTextTarget(); break;
        case 28: ts.onButton2Out(); break;
        case 38: ts.popColor(false); break;
        case 40: ts.endBlock(); break;
        case 41:
            ts.endLabel();
            ts.skipToLineEnd();
            // Applied once the body is typeset: the fill looks at every
            // field of the page, which is no walk to make per label.
            labelClosed_ = true;
            break;
        case 44: ts.endDiv(CString()); break;
        default: break;
        }
        return;
    }
    switch (e.tag) {
    case 1: ts.addParagraph(); break;
    case 2: titleMode_ = true; break;
    case 3: ts.beginForm(e.s[0], e.b[0] != 0, e.s[1], e.s[2]); break;
    case 4:
        if (!e.s[1].IsEmpty()) {
            ts.addInsideLink(e.s[1], e.s[1]);
            const int align = focusAlignOf(e.s[1]);
            // A name without the focus prefix gives -1 and leaves a pending alignment as it is.
            // The value waits in focusAlign_ until closing tag 4 picks the region.
            if (align >= 0) focusAlign_ = align;
        }
        ts.beginLink(e.s[0], CString(), e.f[1] != 0);
        break;
    case 5:
    case 7:
    case 9:
    case 23:
    case 43: ts.addParagraph(); break;
    case 6:
        ts.addLinkedImage(e.s[0], e.i[0], e.i[1], e.f[0] != 0, e.s[1]);
        expectImage(e.s[0], e);
        break;
    case 8: ts.setBold(); break;
    case 10: ts.setItalic(); break;
    case 11: ts.setBig(); break;
    case 12: input(e); break;
    case 14: ts.beginSelect(e.s[0], e.f[0] != 0); break;
    case 16: ts.beginOption(e.s[0], e.f[0] != 0); break;
    case 18:
        ts.addTextArea(e.s[0], e.s[1], e.i[0], e.i[3]);
        fieldFlags(e);
        break;
    case 27: ts.addLineRegion(0, 2, 0x666666); break;
    case 28: ts.beginButton(e.s[0], e.s[1], e.b[0]); break;
    case 30: ts.setStrike(); break;
    case 32: ts.addDoubleSpace(); break;
    case 34:
        if (!e.s[0].IsEmpty()) ts.addInsideLink(e.s[0], e.s[0]);
        break;
    case 38: ts.pushColor(e.i[0]); break;
    case 40: ts.beginBackground(e.i[0], true); break;
    case 41:
        ts.addParagraph();
        ts.beginLabel();
        break;
    case 44: ts.beginDiv(e.s[1], e.b[1] != 0, CString()); break;
    default: break;
    }
}

// ---- pictures

void MServerPageReader::imageProgress() {
    if (!imageMode_) {
        imageMode_ = true;
        progress_->setMode(2);
        progress_->setPercentage(80);
    }
    // delivered_ does not yet include the picture being read: with four expected, the first record
    // shows 0 and the second 25. Extra pictures are held at 100 by the clamp. Kilobytes are
    // rounded up, so 1025 bytes show 2.
    const int64_t pct = int64_t(delivered_) * 100 / std::max(1, expectedCount_);
    progress_->setPercentage(int(std::clamp<int64_t>(pct, 0, 100)));
    progress_->setText(CString::formatted(u"Loading images-%dK", int((imageBytes_ + 1023) / 1024)));
}

bool MServerPageReader::requestServerImages(MInputStream& stream) {
    int32_t length;
    if (!stream.readInt32BE(length)) return fail("picture record cut short");
    // A negative length means the record ends here: no name or data is read and nothing is
    // counted.
    if (length < 0) return true;
    if (length > kMaxImageBytes) return fail("picture too big");
    imageBytes_ += length;
    imageProgress();
    CString name;
    std::vector<uint8_t> data;
    if (!stream.readUtfString(name) || !readBytes(stream, length, data)) return fail("picture cut short");
    if (ts_ && !data.empty()) {
        std::shared_ptr<MImage> image(MImage::create(data.data(), int(data.size())));
        MZVPage* page = ts_->getPage();
        // On a laid-out page the name is a decimal request number. It is limited to the int range
        // so that a larger number cannot wrap round to another picture's id.
        if (page && page->fixedLayout)
            ts_->deliverImageById(image, int(std::clamp<int64_t>(wtoi64(name.view()), INT32_MIN, INT32_MAX)));
        else
            ts_->deliverImageByUrl(image, name);
    }
    // Separate from the delivery above, so an expected picture is also marked and stored when
    // there is no typesetter. The mark keeps deliverCached from asking the cache for it after a
    // later text page.
    if (auto it = expected_.find(name); it != expected_.end()) {
        it->second.delivered = true;
        if (cache_)
            cache_->store(name, data.data(), int(data.size()), listener_->referrer(), it->second.a, it->second.b,
                          it->second.c);
    }
    ++delivered_;
    return true;
}

void MServerPageReader::deliverCached() {
    if (!cache_ || !ts_) return;
    MZVPage* page = ts_->getPage();
    // Laid-out pages take pictures by number, while the keys here are made of URL and size.
    if (page && page->fixedLayout) return;
    std::vector<uint8_t> bytes;
    for (auto& [key, x] : expected_) {
        // The order matters: the cache is not asked for pictures that already came, and bytes is
        // looked at only after a successful lookup filled it.
        if (x.delivered || !cache_->lookup(key, bytes) || bytes.empty()) continue;
        std::shared_ptr<MImage> image(MImage::create(bytes.data(), int(bytes.size())));
        ts_->deliverImageByUrl(image, key);
        x.delivered = true;
        ++delivered_;
    }
}
