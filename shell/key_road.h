// The road of a key press, in one place.
//
// The view's key messages come to MKeyRoad first: the inline edit takes
// the keys it edits with; over an open edit the left soft key is the
// field's menu; when the bottom bar carries the page's own keys, either
// soft key ends the edit and goes to the bar; a shown bottom bar owns the soft keys
// and acts when they come up, unless a list or editor of the page is open;
// a key that types a character, on a focused text field whose editor is
// not open, waits for that character (which opens the editor) and is the
// page's only when none comes; every other key is the page's, a key press for the current window, and
// an arrow held down repeats. The window (routeWindowKey) lets Escape and
// the right soft key stop a load, offers the right soft key to the page's
// script and then to its view engine (nobody taking it goes back), hands
// the key to the view engine, then to the shortcut keys (MShortcutPress),
// and the phone's Back key nobody took goes back a page.
#pragma once

#include <cstdint>

class CKeyRepeatWorker;
class MBrowserWindow;
class MBrowserZone;
class MEditBoxHandler;

class MKeyRoad {
public:
    explicit MKeyRoad(MEditBoxHandler& editBox) : editBox_(editBox) {}
    ~MKeyRoad() { stopRepeat(); }
    MKeyRoad(const MKeyRoad&) = delete;
    MKeyRoad& operator=(const MKeyRoad&) = delete;

    // A key went down over the view; w is the current window.
    void keyDown(int key, bool shift, MBrowserZone* w);
    // A typed character: false when the key that made it went to the page
    // (its character is not typed).
    bool typesChar();
    void keyUp(int key);
    void stopRepeat();

private:
    // A key press for the current window; a held arrow repeats.
    void pressOnPage(int key);

    MEditBoxHandler& editBox_;
    int lastKey_ = -1;
    CKeyRepeatWorker* repeat_ = nullptr;
    int barSoftKey_ = 0;          // the soft key whose press the bottom bar took
    bool editMenuKey_ = false;    // the left soft key went down over an open edit box
    bool keyWentToPage_ = false;  // the key down being pressed was not the edit's
    int typingKey_ = 0;           // a key down held back for the character it may type into the focused field
};

// A key press in the window (its key-press command): 1 when something took it.
int routeWindowKey(MBrowserWindow& window, int key);

// The repeat worker's command: the held arrow again, a key press for the
// current window (none: nothing); always taken.
int repeatKeyPress(intptr_t key);
