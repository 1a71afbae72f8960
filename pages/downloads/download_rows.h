// The Download Manager page's controls: one row per task and a header over
// each of its two lists (unfinished and finished tasks).
//
// A row shows the task's file name (cut with "..." where it would reach the
// status column, a column as wide as "999.99K/S", wider only for a status
// that needs more), its icon by file kind, and for an unfinished task a
// progress bar in two tones filled to the downloaded part of the total,
// with the sizes under the name. A running task shows its speed
// ("%2.2fK/s") and the time left; another unfinished one its state name,
// and a failed one the task's error text on its bar in place of the sizes;
// a finished one its size. The name is fitted again only when the task's
// state, the row's width or the column's width changed.
// Activated by key the row opens "ext:script:select", by a tap
// "ext:script:mouseclick:<x>y<y>" (page coordinates of the tap).
//
// The header shows "Download(%d)" or "Downloaded(%d)", an arrow that points
// down when its list is open, on a two-tone ground; it opens
// "ext:script:newpage:<index>".
//
// What a row or header shows is also its text for the text dump. UI thread
// only, like every control.
#pragma once

#include <cstdint>
#include <memory>

#include "layout/control.h"
#include "platform/cstring.h"

class MDownloadTask;
class MFont;

// The icon class of a file name: 0 media, 1 application package, 4 other.
int downloadIconClass(const CString& fileName);
// "%2.2fK/s" of bytes a second.
CString downloadSpeedText(int64_t bytesPerSecond);
// The file-name part of a path (after the last '\').
CString downloadDisplayName(const CString& path);

class MDownloadListItem : public MControl {
public:
    // `unopenedIcons`: the row draws the second icon set (a finished file
    // not opened yet).
    MDownloadListItem(std::shared_ptr<MDownloadTask> task, MFont* font, bool unopenedIcons);

    void activate(MZoneListener* sink, intptr_t argument) override;
    void keyActivate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
    std::u16string_view getValueText() const override;

    const std::shared_ptr<MDownloadTask>& task() const { return task_; }
    int iconClass() const { return iconClass_; }
    // The filled width of a bar `width` pixels wide: 0 when the total is
    // not known.
    static int filledWidth(int width, int64_t downloaded, int64_t total);
    // The texts the row shows now (what a paint would draw).
    void refreshTexts(int width);
    const CString& shownName() const { return name_; }
    const CString& statusText() const { return status_; }
    const CString& sizeText() const { return sizes_; }
    const CString& timeText() const { return time_; }
    // Rows whose texts were computed (for the benchmark and tests).
    int textBuilds() const { return textBuilds_; }

private:
    void drawIcon(MDrawer* d, const RECT& box) const;

    std::shared_ptr<MDownloadTask> task_;
    MFont* font_;
    bool unopenedIcons_;
    int iconClass_;
    int lastState_ = -1;
    int lastWidth_ = -1;
    int statusWidth_ = 0;
    int columnWidth_ = 0;
    int textBuilds_ = 0;
    CString name_, status_, sizes_, time_, error_;
    mutable CString dump_;
};

class MDownloadGroupHeader : public MControl {
public:
    MDownloadGroupHeader(int index, bool open, int count, MFont* font);

    void activate(MZoneListener* sink, intptr_t argument) override;
    void draw(MDrawer* drawer, const RECT& rect, bool focused) override;
    SIZE getPreferredSize() const override;
    std::u16string_view getValueText() const override { return label_.view(); }
    CString getResourceValue() const override { return link_; }

    int index() const { return index_; }
    bool listOpen() const { return open_; }

private:
    int index_;
    bool open_;
    MFont* font_;
    CString label_, link_;
};
