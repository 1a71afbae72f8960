/*
 * Paints the rows and list headers of the download list and turns a key press or tap on them into
 * script addresses. Each paint of a row first calls refreshTexts, which reads the task again,
 * renews the strings and settles the status column's width; the name, status and bar are then
 * placed from those results. The state and width of the last pass are remembered, so the costly
 * fitting of texts is skipped while nothing that affects it has moved. A header's label and link
 * are fixed in its constructor, so a new count or open state needs a new header.
 */
#include "pages/downloads/download_rows.h"

#include <algorithm>

#include "download/download_task.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "platform/gdi.h"
#include "render/drawer.h"
#include "render/font.h"
#include "support/shell_services.h"
#include "support/string_utils.h"

namespace {

constexpr unsigned kLineFlags = platform::DT_SINGLELINE | platform::DT_VCENTER;
constexpr unsigned kRightFlags = platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_RIGHT;
constexpr int kIconSize = 12;
// The bar's two tones, filled and empty; the header's ground.
constexpr int32_t kFilledUpper = 0x8BB3F0, kFilledLower = 0x4F86E0;
constexpr int32_t kEmptyUpper = 0xF2F2F2, kEmptyLower = 0xDADADA;
constexpr int32_t kHeaderUpper = 0xD7F6E6, kHeaderLower = 0xA9E2C4;
// Those grounds are light whatever the skin, so what is written on them is
// dark whatever the skin (a dark skin's text colour is light).
constexpr int32_t kTextOnLight = 0x202020;

MFont* fontOr(MFont* f) { return f ? f : IUIApp::instance().getDefaultFont(); }
// Measuring and painting both take their line from here, so a row's height and the places of its
// texts stay in step. A font of size 12 gives 16 pixels.
int lineHeight(MFont* f) { return (f ? f->getSize() : IUIApp::instance().getDefaultFontSize()) + 4; }

void twoTone(MDrawer* d, const RECT& r, int32_t upper, int32_t lower) {
    // An empty rectangle paints nothing, so draw can pass a bar with no filled part without a
    // check of its own.
    if (r.right <= r.left || r.bottom <= r.top) return;
    MBrush a, b;
    a.setSolidColor(argb(upper));
    b.setSolidColor(argb(lower));
    d->fillTwoTone(r, &a, &b, 50, true);
}

void text(MDrawer* d, const CString& s, const RECT& r, unsigned flags) {
    if (!s.IsEmpty() && r.right > r.left) d->drawTextLen(s.GetString(), s.GetLength(), r, flags);
}

// The text cut to what fits `width` pixels, "..." after it when cut.
CString fitted(MFont* f, const CString& s, int width) {
    // Without a font nothing can be measured, and the text comes back whole.
    if (!f || f->getTextWidth(s).cx <= width) return s;
    // The dots are paid for first: 100 pixels with dots 9 wide leave 91 for the text. The room
    // never goes below 0, but the dots are added even where they alone are too wide.
    int room = std::max(0, width - f->getTextWidth(CString(u"...")).cx);
    int n = std::clamp(f->getTextFit(&room, s.GetString(), s.GetLength(), false), 0, s.GetLength());
    // A high surrogate left at the end is half a character whose other half was cut off, so it
    // goes too.
    if (n > 0 && s.GetAt(n - 1) >= 0xD800 && s.GetAt(n - 1) <= 0xDBFF) --n;
    return s.Left(n) + u"...";
}

const char16_t* stateName(int state) {
    static const char16_t* const kNames[] = {u"Wait", u"Paused", u"Run", u"Done", u"Error"};
    // The state number is the index, so the order of the names is tied to the numbering of the
    // states; a number outside the table gives an empty text.
    return state >= 0 && state < 5 ? kNames[state] : u"";
}

}  // namespace

int downloadIconClass(const CString& fileName) {
    // Expects a bare file name: in a path, a dot in a folder name would be taken for the extension
    // when the file has none. The last dot counts, so "a.deb.mp3" is media, and a name without a
    // dot ends as class 4.
    const int dot = fileName.ReverseFind(u'.');
    CString ext = dot < 0 ? CString() : fileName.Mid(dot + 1);
    ext.MakeUpper();
    for (const char16_t* m : {u"MP3", u"MP4", u"M4V", u"MOV", u"MPV", u"3GP"})
        if (ext == m) return 0;
    for (const char16_t* p : {u"DEB", u"PXL", u"IPA"})
        if (ext == p) return 1;
    return 4;
}

CString downloadSpeedText(int64_t bytesPerSecond) {
    return CString::formatted(u"%2.2fK/s", double(bytesPerSecond) / 1024);
}

// Without a backslash ReverseFind gives -1, so Mid starts at 0 and the whole path is the name.
CString downloadDisplayName(const CString& path) { return path.Mid(path.ReverseFind(u'\\') + 1); }

// ---- rows

MDownloadListItem::MDownloadListItem(std::shared_ptr<MDownloadTask> task, MFont* font, bool unopenedIcons)
    : task_(std::move(task)),
      font_(fontOr(font)),
      unopenedIcons_(unopenedIcons),
      iconClass_(downloadIconClass(downloadDisplayName(task_ ? task_->path() : CString()))) {
    // Room for a speed of three figures before the point.
    if (font_) statusWidth_ = font_->getTextWidth(CString(u"999.99K/S")).cx;
}

SIZE MDownloadListItem::getPreferredSize() const {
    const int line = lineHeight(font_);
    const bool done = task_ && task_->state() == kDownloadDone;
    // An unfinished row has 2 pixels above the name line, 1 between it and the bar and 3 below, as
    // draw places them: 38 for a line of 16, against 20 for a finished row.
    return SIZE{-1, done ? line + 4 : 2 * line + 6};
}

int MDownloadListItem::filledWidth(int width, int64_t downloaded, int64_t total) {
    if (total <= 0 || width <= 0 || downloaded <= 0) return 0;
    // The product is taken in 64 bits, as a width of 300 times a file of some gigabytes would
    // overflow 32. The cap keeps the bar inside its box when more bytes arrived than the total
    // says. Width 200 with 50 of 400 bytes gives 25.
    return int(std::min<int64_t>(width, int64_t(width) * downloaded / total));
}

void MDownloadListItem::refreshTexts(int width) {
    if (!task_) return;
    const int state = task_->state();
    // Both remembered values start at -1, so the first call with a real width always rebuilds.
    const bool rebuilt = state != lastState_ || width != lastWidth_;
    if (rebuilt) {
        lastState_ = state;
        lastWidth_ = width;
        // A failed task says why on its bar, cut to the bar's room.
        const CString why = task_->certificateError().IsEmpty() ? task_->errorText() : task_->certificateError();
        // The subtractions follow draw's bar: 4, the icon and 4 on the left, 4 on the right, and 2
        // inside each end. A row of 200 leaves 172. Change both places together.
        error_ =
            state == kDownloadError ? fitted(font_, why, std::max(0, width - 4 - kIconSize - 4 - 4 - 4)) : CString();
    }
    const int64_t done = task_->downloadedBytes(), total = task_->totalSize();
    time_.Empty();
    if (state == kDownloadDone) {
        // A negative total means the size is unknown; the bytes received stand in for it.
        status_ = formatByteSize(total >= 0 ? total : done);
        sizes_.Empty();
    } else {
        sizes_ = total >= 0 ? formatByteSize(done) + u"/" + formatByteSize(total) : formatByteSize(done);
        if (state == kDownloadRun) {
            status_ = downloadSpeedText(task_->speed());
            // Whole seconds, rounded up: bytes still to come never read as
            // no time left; nothing shown before a speed was measured.
            const int64_t left = task_->remainingMs();
            // 2001 ms become 3000, while 2000 stay 2000 and 0 stays 0.
            if (total >= 0 && left >= 0) formatDuration((left + 999) / 1000 * 1000, time_);
        } else {
            status_ = stateName(state);
            // A failed task without an error text keeps its sizes on the bar.
            if (!error_.IsEmpty()) sizes_ = error_;
        }
    }
    // The column keeps its width while the speed changes, and widens only
    // for a status that would not fit it.
    const int column = std::max(statusWidth_, font_ ? int(font_->getTextWidth(status_).cx) : 0);
    // The name's room depends on the column, so a column change alone also forces a new fit.
    if (rebuilt || column != columnWidth_) {
        columnWidth_ = column;
        ++textBuilds_;
        // Must match the name rectangle in draw, which ends 2 pixels before the status column: a
        // row of 200 with a column of 60 leaves 114.
        const int room = width - 4 - kIconSize - 4 - columnWidth_ - 6;
        name_ = fitted(font_, downloadDisplayName(task_->path()), std::max(0, room));
    }
}

std::u16string_view MDownloadListItem::getValueText() const {
    // A row not yet painted has no texts, so they are built here for an assumed width of 200;
    // later calls give the texts of the last refresh. The view returned points into dump_ and
    // holds until the next call rewrites it.
    auto* self = const_cast<MDownloadListItem*>(this);
    if (lastWidth_ < 0) self->refreshTexts(200);
    dump_ = name_;
    for (const CString* s : {&status_, &sizes_, &time_})
        if (!s->IsEmpty()) dump_ += CString(u" ") + *s;
    return dump_.view();
}

void MDownloadListItem::activate(MZoneListener* sink, intptr_t argument) {
    if (!argument) return keyActivate(sink, argument);
    // The low 16 bits are x, the high 16 bits y: 0x00280064 is x 100, y 40. Going through int16_t
    // keeps the sign, so 0xFFFB reads as -5 and not 65531.
    const int x = int(int16_t(uint16_t(argument & 0xFFFF))), y = int(int16_t(uint16_t((argument >> 16) & 0xFFFF)));
    openAddress(sink, CString::formatted(u"ext:script:mouseclick:%dy%d", x, y));
}

void MDownloadListItem::keyActivate(MZoneListener* sink, intptr_t) { openAddress(sink, CString(u"ext:script:select")); }

void MDownloadListItem::drawIcon(MDrawer* d, const RECT& box) const {
    // Media blue, packages green, anything else grey; a finished file not
    // yet opened has the set with the orange corner.
    static const int32_t kColours[] = {0x3A6FD8, 0x2E9E4F, 0x808080};
    // Class 4 is outside the three-colour table, so the class is mapped to a slot, not used as the
    // index.
    const int32_t c = kColours[iconClass_ == 0 ? 0 : iconClass_ == 1 ? 1 : 2];
    d->fillRectColor(box, argb(c));
    frame(d, box, 0x303030);
    if (unopenedIcons_) d->fillRectColor(RECT{box.right - 5, box.top, box.right, box.top + 5}, argb(0xFF8C00));
}

void MDownloadListItem::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d || !task_) return;
    // Has to run before any placing, since columnWidth_ decides where the status starts and the
    // name ends.
    refreshTexts(rect.right - rect.left);
    const MPageSkin skin = MPageSkin::get();
    const int line = lineHeight(font_);
    if (focused) d->fillRectColor(rect, argb(skin.focusBackColor));
    const RECT first{rect.left, rect.top + 2, rect.right, rect.top + 2 + line};
    const int iconTop = first.top + (line - kIconSize) / 2;
    drawIcon(d, RECT{rect.left + 4, iconTop, rect.left + 4 + kIconSize, iconTop + kIconSize});
    d->setFont(font_);
    d->setTextColor(argb(focused ? skin.focusTextColor : skin.textColor));
    const int nameLeft = rect.left + 4 + kIconSize + 4;
    const int statusLeft = rect.right - 4 - columnWidth_;
    text(d, name_, RECT{nameLeft, first.top, statusLeft - 2, first.bottom}, kLineFlags);
    text(d, status_, RECT{statusLeft, first.top, rect.right - 4, first.bottom}, kRightFlags);
    // A finished row is one line tall, so anything painted further down would land on the next
    // row.
    if (task_->state() == kDownloadDone) return;
    // The bar under the name, its sizes and time left written on it.
    const RECT bar{nameLeft, first.bottom + 1, rect.right - 4, first.bottom + 1 + line};
    const int filled = filledWidth(bar.right - bar.left, task_->downloadedBytes(), task_->totalSize());
    twoTone(d, bar, kEmptyUpper, kEmptyLower);
    // Laid over the empty bar, which is drawn at full width first; with an unknown total the
    // filled width is 0 and the bar stays empty.
    twoTone(d, RECT{bar.left, bar.top, bar.left + filled, bar.bottom}, kFilledUpper, kFilledLower);
    d->setTextColor(argb(kTextOnLight));
    const RECT inner{bar.left + 2, bar.top, bar.right - 2, bar.bottom};
    text(d, sizes_, inner, kLineFlags);
    text(d, time_, inner, kRightFlags);
}

// ---- headers

MDownloadGroupHeader::MDownloadGroupHeader(int index, bool open, int count, MFont* font)
    : index_(index), open_(open), font_(fontOr(font)) {
    label_ = CString::formatted(index == 0 ? u"Download(%d)" : u"Downloaded(%d)", count);
    link_ = CString::formatted(u"ext:script:newpage:%d", index);
}

SIZE MDownloadGroupHeader::getPreferredSize() const { return SIZE{-1, lineHeight(font_) + 6}; }

void MDownloadGroupHeader::activate(MZoneListener* sink, intptr_t) { openAddress(sink, link_); }

void MDownloadGroupHeader::draw(MDrawer* d, const RECT& rect, bool focused) {
    if (!d) return;
    const MPageSkin skin = MPageSkin::get();
    const RECT r{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    twoTone(d, r, kHeaderUpper, kHeaderLower);
    frame(d, r, focused ? skin.focusFramePen[0] : skin.controlFrameColor);
    // The arrow: pointing down when open, right when closed.
    const int cx = r.left + 10, cy = (r.top + r.bottom) / 2;
    // Five strokes one pixel thick, 9, 7, 5, 3 and 1 long, stack into a triangle; the closed arrow
    // is the same shape with x and y exchanged.
    for (int i = 0; i < 5; ++i) {
        const RECT stroke = open_ ? RECT{cx - 4 + i, cy - 2 + i, cx + 5 - i, cy - 1 + i}
                                  : RECT{cx - 2 + i, cy - 4 + i, cx - 1 + i, cy + 5 - i};
        d->fillRectColor(stroke, argb(0x205030));
    }
    d->setFont(font_);
    d->setTextColor(argb(kTextOnLight));
    text(d, label_, RECT{r.left + 20, r.top, r.right - 4, r.bottom}, kLineFlags);
}
