// The program's one vocabulary of command identifiers, timer ids and key
// codes. Every layer includes this file and names a command, timer or key
// only through it, never by its number.
//
// A command is an int with one pointer-sized argument; a handler that does
// not know an identifier answers -1.
#pragma once

// Key codes (the platform's virtual keys) that the program names.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_KEY_5 = 0x35,       // the keypad's centre: selects like Enter
    VK_SOFT_LEFT = 0x70,   // the left soft key (F1)
    VK_SOFT_RIGHT = 0x71,  // the right soft key (F2): menu, back, cancel, stop
    VK_F3 = 0x72,
    VK_F8 = 0x77,  // '*' as the phone sends it
    VK_F9 = 0x78,  // '#' as the phone sends it
};

namespace cmd {

// ---- view-engine movement (window -> view engine)
inline constexpr int kEngineFirst = 257;
inline constexpr int kFocusNext = 257;
inline constexpr int kFocusPrevious = 258;
inline constexpr int kScrollRightWide = 259;  // x += 2 x S
inline constexpr int kScrollLeftWide = 260;   // x -= 2 x S
inline constexpr int kPageUp = 261;
inline constexpr int kPageDown = 262;
inline constexpr int kEngineReserved1 = 263;  // no movement
inline constexpr int kEngineReserved2 = 264;  // no movement
inline constexpr int kScrollLeft = 265;       // x -= 14
inline constexpr int kScrollRight = 266;      // x += 14
inline constexpr int kScrollToY = 267;        // argument: y
inline constexpr int kScrollToX = 268;        // argument: x
inline constexpr int kScrollDown = 269;
inline constexpr int kScrollUp = 270;
inline constexpr int kScrollToEnd = 271;
inline constexpr int kScrollToRightEdge = 272;
inline constexpr int kEngineLast = 272;
inline constexpr int kScrollDownBy = 274;  // argument: divisor of the height
inline constexpr int kScrollUpBy = 275;

// ---- the window and the page stack
inline constexpr int kStartPage = 513;
inline constexpr int kRefresh = 514;
inline constexpr int kStopLoading = 515;
inline constexpr int kClosePage = 518;
inline constexpr int kBack = 519;
inline constexpr int kForward = 520;
inline constexpr int kTopOrBottom = 521;

// ---- the window list
inline constexpr int kAddWindow = 769;
inline constexpr int kNextWindow = 770;
inline constexpr int kNextWindowWrap = 771;
inline constexpr int kPreviousWindow = 772;
inline constexpr int kNewWindow = 773;         // argument: URL or 0
inline constexpr int kBackgroundWindow = 774;  // argument: URL or 0
inline constexpr int kOpenInCurrent = 775;     // argument: URL
inline constexpr int kCloseWindow = 776;
inline constexpr int kWindowCount = 777;
inline constexpr int kCloseOtherWindows = 778;
inline constexpr int kShowDownloads = 779;
inline constexpr int kActivateNamedWindow = 780;  // argument: CString* name
inline constexpr int kWindowRequests = 781;       // argument: vector of requests to fill
inline constexpr int kCurrentWindowIndex = 782;   // argument: int* to fill
inline constexpr int kResetWindows = 790;         // every window closed, one new with the start page
inline constexpr int kActivateWindowBase = 1024;  // + n, n up to 255
inline constexpr int kActivateWindowLast = 1279;
inline constexpr int kCloseWindowBase = 1281;  // + n, n up to 254
inline constexpr int kCloseWindowLast = 1535;

// ---- tools: copy, paste, find, bars
inline constexpr int kCopySelection = 1539;
inline constexpr int kClipboard = 1540;
inline constexpr int kCopyEdit = 1541;
inline constexpr int kCopyFocusedInput = 1542;
inline constexpr int kPasteToPage = 1543;
inline constexpr int kPaste = 1544;
inline constexpr int kCopyMenu = 1545;
inline constexpr int kCopySelected = 1546;
inline constexpr int kCopyLink = 1547;
inline constexpr int kCopyScreen = 1548;
inline constexpr int kCopyWholePage = 1549;
inline constexpr int kCopyPageUrl = 1550;
inline constexpr int kCopyImageUrl = 1551;
inline constexpr int kSelectAllText = 1552;
inline constexpr int kImageMode = 1553;
inline constexpr int kImageZoom = 1554;
inline constexpr int kImageFullSize = 1555;
inline constexpr int kSearch = 1556;
inline constexpr int kAddBookmark = 1558;
inline constexpr int kPageInfo = 1559;
inline constexpr int kClearHistory = 1560;
inline constexpr int kClearSearchHistory = 1561;
inline constexpr int kClearSavedLogins = 1562;
inline constexpr int kClearAllRecords = 1563;
inline constexpr int kSaveImage = 1564;
inline constexpr int kAutoRefresh = 1565;
inline constexpr int kSaveToService = 1566;
inline constexpr int kUrlInput = 1567;
inline constexpr int kFind = 1568;
inline constexpr int kCheckUpdate = 1569;
inline constexpr int kToggleToolBarLayout = 1570;
inline constexpr int kToggleWindowBar = 1571;
inline constexpr int kToggleMenuBar = 1572;
inline constexpr int kToggleToolBar = 1573;
inline constexpr int kToggleBars = 1574;
inline constexpr int kTogglePenSelect = 1575;
inline constexpr int kBookmarks = 1576;
inline constexpr int kFindNext = 1577;
inline constexpr int kRotateScreen = 1578;
inline constexpr int kSavePage = 1579;
inline constexpr int kSendPageUrl = 1580;
inline constexpr int kPhraseFirst = 1581;  // + n: insert used phrase n
inline constexpr int kPhraseLast = 1601;
inline constexpr int kEditFocusedInput = 1602;

// ---- page state, start-up, frame
inline constexpr int kPageReady = 2304;  // argument: the page; kPageTaken when taken
inline constexpr int kBusyState = 2305;  // 1, 2 or 3
inline constexpr int kCreateContext = 2561;
inline constexpr int kDestroyContext = 2562;
inline constexpr int kSettingsApplied = 2563;
inline constexpr int kSoftKeyUp = 2564;   // argument: VK_SOFT_LEFT or VK_SOFT_RIGHT
inline constexpr int kKeyPress = 2565;    // argument: the key code
inline constexpr int kActivation = 2566;  // 1 active, 0 inactive
inline constexpr int kAnimationSetting = 2567;
inline constexpr int kAnyLoading = 2568;
inline constexpr int kPenReleasedByBar = 2569;
inline constexpr int kDestroyPopupMenu = 2570;
inline constexpr int kViewRectChanged = 2571;
inline constexpr int kTenSecondTick = 2572;
inline constexpr int kForgetLoadJob = 2573;
inline constexpr int kUpdateAnswer = 2574;  // NameValueList*: an update check's answer for the page
inline constexpr int kRelayout = 2575;
inline constexpr int kFullScreenLayout = 2576;
inline constexpr int kRepeatedKey = 2577;
inline constexpr int kBarsChanged = 2578;
inline constexpr int kReleasePen = 2579;
inline constexpr int kPopupDoubleTap = 2580;
inline constexpr int kIsFrameActive = 2581;
inline constexpr int kIsFrameInactive = 2582;
inline constexpr int kSkinChanged = 2583;
inline constexpr int kExitProgram = 2584;
inline constexpr int kWindowMenu = 2586;
inline constexpr int kMenuKey = 2587;
inline constexpr int kRunMenuItem = 2588;
inline constexpr int kBuildWindowMenu = 2589;   // answers a new MPopupMenu*
inline constexpr int kBuildContextMenu = 2590;  // answers a new MPopupMenu*
inline constexpr int kFocusContextMenu = 2591;
inline constexpr int kContextMenu = 2592;  // argument: a point
inline constexpr int kMainMenu = 2593;
inline constexpr int kSoftKeyMenu = 2594;  // answers an MPopupMenu* or 0
inline constexpr int kToggleTimedRefresh = 2597;
inline constexpr int kLoaderSwitch = 2598;

// ---- downloads
inline constexpr int kDownloadCheck = 2817;  // DownloadRecord*: player-stream check, then kStartDownload
inline constexpr int kStartDownload = 2818;  // DownloadRecord*
inline constexpr int kOpenDownloadList = 2819;
inline constexpr int kDownloadLink = 2820;
inline constexpr int kDownloadManager = 2821;
inline constexpr int kDownloadManager2 = 2822;
inline constexpr int kDownloadLinkFromList = 2823;
inline constexpr int kNewDownload = 2824;
inline constexpr int kDownloadCompleted = 2825;  // the task
inline constexpr int kDownloadStatesChanged = 2826;
inline constexpr int kJadFinished = 2827;  // the task
inline constexpr int kOmaFinished = 2828;  // the task
inline constexpr int kDownloadsRunning = 2829;

// ---- browse mode, dialogs
inline constexpr int kBrowseModeZoom = 3847;
inline constexpr int kBrowseModeAdaptive = 3848;
inline constexpr int kFrameDeactivating = 3841;
inline constexpr int kClosePopupMenu = 3842;
inline constexpr int kDialogYes = 3844;
inline constexpr int kDialogCancel = 3845;
inline constexpr int kDialogNo = 3846;

// ---- skins (+ n: skin n)
inline constexpr int kSkinFirst = 4096;
inline constexpr int kSkinLast = 4194;

// ---- slides and zoom
inline constexpr int kSlideNeighbour = 4608;
inline constexpr int kSlideDoneBack = 4609;
inline constexpr int kSlideDoneForward = 4610;
inline constexpr int kSwipeForward = 4611;  // next image, next page
inline constexpr int kSwipeBack = 4612;
inline constexpr int kPageStepForward = 4613;  // answers the page or 0
inline constexpr int kPageStepBack = 4614;     // answers the page or 0
inline constexpr int kZoomFirst = 4865;
inline constexpr int kZoomStep = 4865;
inline constexpr int kZoomOut = 4866;
inline constexpr int kZoomIn = 4867;
inline constexpr int kSwitchOverview = 4868;
inline constexpr int kOverview = 4869;
inline constexpr int kZoomAtPoint = 4870;
inline constexpr int kZoomLast = 4870;
inline constexpr int kZoomLevelFirst = 5120;  // + n: kOverview with n
inline constexpr int kZoomLevelLast = 5220;

// ---- input methods
inline constexpr int kInputMethodNames = 5378;  // argument: the names
inline constexpr int kInputMethodMenu = 5379;
inline constexpr int kInputPanelChanged = 5380;
inline constexpr int kInputMethodFirst = 5456;  // + n: input method n
inline constexpr int kInputMethodLast = 5528;
inline constexpr int kPenSelectAndReload = 5660;
inline constexpr int kShowNavigation = 5700;

// ---- records for the pages and the inline edit
inline constexpr int kFindText = 5889;      // {text, direction}
inline constexpr int kPageFontSize = 5890;  // answers the size
inline constexpr int kSpareText = 5891;
inline constexpr int kMarkSoftKey = 5892;  // argument: the command of the button
inline constexpr int kClearSoftKeyMark = 5893;
inline constexpr int kCopyText = 5894;         // CString*
inline constexpr int kEditBookmark = 5895;     // MFavEditRequest*
inline constexpr int kBookmarkResult = 5896;   // MFavEditRequest*
inline constexpr int kSelectList = 5897;       // MMultiSelectRecord*
inline constexpr int kSelectListReply = 5898;  // MSelectListReply*
inline constexpr int kFileRequest = 5899;      // MFileRequest*
inline constexpr int kFileAnswer = 5900;       // MFileAnswer*
inline constexpr int kOpenEditor = 5901;       // MEditorRecord*
inline constexpr int kEditClosed = 5902;       // MEditClosedRecord*
inline constexpr int kEditControlId = 5903;
inline constexpr int kEditInputMode = 5904;
inline constexpr int kCloseEditor = 5905;    // the control
inline constexpr int kEditChanged = 5906;    // MEditedText*
inline constexpr int kClipboardPage = 5907;  // MEditSelectionRecord* or 0
inline constexpr int kEditInsertAt = 5908;   // MEditInsertRecord*
inline constexpr int kActivateFocused = 5909;
inline constexpr int kEditSetSel = 5910;  // MEditSelectionRecord*
inline constexpr int kEditInsert = 5911;  // CString*
inline constexpr int kEditCopy = 5912;
inline constexpr int kEditNothing = 5913;
inline constexpr int kSubmitFocused = 5914;
inline constexpr int kSubmitText = 5915;      // the edited value of a bar or page field
inline constexpr int kTextInput = 5916;       // 1 on, 0 off
inline constexpr int kFullScreenEdit = 5917;  // MEditRequest*
inline constexpr int kPageInfoDialog = 5918;
inline constexpr int kPreReadDone = 5919;    // argument: a record the UI thread frees
inline constexpr int kChoiceBox = 5920;      // answers the chosen button
inline constexpr int kShowPopupMenu = 5923;  // MPopupMenu*
inline constexpr int kFindEntry = 5924;      // the find text, or 0 to clear it

// ---- bars
inline constexpr int kSetBarItems = 6145;  // {records, count}

// The answer of the page stack when it took a finished page.
inline constexpr int kPageTaken = 333;

}  // namespace cmd

// The timer ids of the engine's table.
namespace timer_id {
inline constexpr int kLoadStatus = 103;
inline constexpr int kWindowTick = 104;      // every 1000 ms
inline constexpr int kAnimation = 105;       // every 100 ms
inline constexpr int kWindowListTick = 106;  // every 10000 ms
inline constexpr int kSlide = 107;           // every 10 ms during a slide
inline constexpr int kFlick = 108;
inline constexpr int kRepaint = 113;
inline constexpr int kContextMenu = 114;  // one shot
inline constexpr int kPenHold = 115;      // one shot
inline constexpr int kRepaintOnce = 118;  // one shot
}  // namespace timer_id
