// CCEdit: the one edit box the browser lays over a form field while the user
// types into it. It is drawn by the engine over the view, after the page:
// a fill and the text in the skin's edit colours, the selection and a caret;
// a password shows one '*' per character; a multi-line box wraps its lines
// at its width and scrolls to keep the caret in sight, a one-line box
// scrolls sideways.
//
// Positions are UTF-16 offsets into the text and never fall inside a
// surrogate pair; the text never grows past the maximum length (a longer
// text is cut there, the caret at its end, the way the field's own limit
// works). Every change of the text is reported to the change listener with
// the box's control id (when it has one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi_types.h"

class MDrawer;
class MFont;

class CCEdit {
public:
    static constexpr int kDefaultMaxLength = 100000;
    // Reports the text after every change: (text, control id).
    using ChangeListener = std::function<void(const CString& text, intptr_t controlId)>;

    CCEdit() = default;
    CCEdit(const CCEdit&) = delete;
    CCEdit& operator=(const CCEdit&) = delete;

    // A max length below 1 means the default. The whole text is selected.
    void create(MFont* font, const CString& text, const RECT& rect, bool password, int maxLength, bool multiLine);
    // Moves the box and shows it.
    void createAt(const RECT& rect);
    void hide() { visible_ = false; }
    bool isVisible() const { return visible_; }
    const RECT& rect() const { return rect_; }

    void setControlId(intptr_t id) { controlId_ = id; }
    intptr_t controlId() const { return controlId_; }
    void setChangeListener(ChangeListener listener) { onChange_ = std::move(listener); }

    const CString& getText() const { return text_; }
    // Sets the text when it differs (reported as a change); the caret goes
    // to its end.
    void setText(const CString& text);
    void getSel(int* start, int* end) const;
    // Clamped to the text, off the inside of a surrogate pair; start may be
    // above end (the caret is at end).
    void setSel(int start, int end);
    // Replaces the selection with the text (cut to the max length).
    void insertText(const CString& text);
    // The selected text; false (and empty) when nothing is selected.
    bool replaceText(CString* out) const;
    int maxLength() const { return maxLength_; }
    bool isPassword() const { return password_; }
    bool isMultiLine() const { return multiLine_; }

    // A key pressed while the box has the keys (shift: extend the
    // selection). False when the key is not the box's: the soft keys, and
    // in a one-line box Up, Down and Enter, which move on in the page.
    bool onKey(int key, bool shift);
    // One UTF-16 unit of typed text (a high surrogate waits for its low
    // one). Control characters other than a line break are not typed.
    void onChar(char16_t unit);
    // The input method's text being composed: drawn at the caret, over the
    // text, underlined, with its own cursor; not part of the text until it
    // is typed (onChar). An empty text ends it.
    void setComposition(const CString& text, int cursor);
    const CString& composition() const { return composition_; }
    // A pen down at the view point: the caret goes there. False outside.
    bool onPen(int x, int y);
    // Whether the view point falls on selected text.
    bool inSelection(int x, int y);

    void draw(MDrawer* drawer);
    // Where the caret is drawn, in view coordinates (for the input method).
    RECT caretRect();

    // Text area inset from the box's edges.
    static constexpr int kInset = 2;

private:
    struct Line {
        int start;
        int length;  // without the line break
    };
    void changed();
    void replaceRange(int from, int to, std::u16string_view with);
    int prevPos(int pos) const;
    int nextPos(int pos) const;
    void layout();
    int lineOf(int pos);
    int xOf(int pos, const Line& line);
    int posAtX(const Line& line, int x);
    // The caret place nearest the view point; -1 outside the box.
    int posAtPoint(int x, int y);
    int lineHeight() const;
    std::u16string_view shown(const Line& line) const;
    void scrollToCaret();

    MFont* font_ = nullptr;
    CString text_;
    std::u16string mask_;  // the password's stars, one per unit
    RECT rect_{0, 0, 0, 0};
    bool visible_ = false;
    bool password_ = false;
    bool multiLine_ = false;
    int maxLength_ = kDefaultMaxLength;
    int anchor_ = 0, caret_ = 0;
    char16_t pendingHigh_ = 0;
    CString composition_;
    int compositionCursor_ = 0;
    intptr_t controlId_ = 0;
    ChangeListener onChange_;
    // Layout, rebuilt when the text or the width changed.
    std::vector<Line> lines_;
    bool laidOut_ = false;
    int laidWidth_ = -1;
    int scrollX_ = 0, scrollY_ = 0;  // one-line: pixels; multi-line: first line shown
};

// The longest prefix of the text of at most max units that does not end
// inside a surrogate pair.
int cutWithoutSplit(std::u16string_view text, int max);
