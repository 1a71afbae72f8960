// The command identifiers that more than one part of the shell uses. A
// command is an int with one pointer-sized argument; a handler that does not
// know an identifier answers -1. Parts that own a command list keep their
// private identifiers themselves.
#pragma once

namespace cmd {

// View-engine movement (window -> view engine).
inline constexpr int kEngineFirst = 257;
inline constexpr int kEngineLast = 272;
inline constexpr int kStartPage = 513;
inline constexpr int kRefresh = 514;
inline constexpr int kStopLoading = 515;
inline constexpr int kClosePage = 518;
inline constexpr int kBack = 519;
inline constexpr int kForward = 520;
inline constexpr int kTopOrBottom = 521;
inline constexpr int kNewWindow = 773;          // argument: URL or 0
inline constexpr int kBackgroundWindow = 774;   // argument: URL or 0
inline constexpr int kOpenInCurrent = 775;      // argument: URL
inline constexpr int kCloseWindow = 776;
inline constexpr int kWindowCount = 777;
inline constexpr int kActivateWindowBase = 1024;  // + n, n up to 255
inline constexpr int kCloseWindowBase = 1281;     // + n, n up to 254
inline constexpr int kResetSelection = 1552;
inline constexpr int kImageMode = 1553;
inline constexpr int kImageZoom = 1554;
inline constexpr int kPageInfo = 1559;
inline constexpr int kUrlInput = 1567;
inline constexpr int kSelectList = 5897;       // MMultiSelectRecord*
inline constexpr int kSelectListReply = 5898;  // MSelectListReply*
inline constexpr int kBookmarks = 1576;
inline constexpr int kPageReady = 2304;    // argument: the page; 333 when taken
inline constexpr int kBusyState = 2305;    // 1, 2 or 3
inline constexpr int kCreateContext = 2561;
inline constexpr int kDestroyContext = 2562;
inline constexpr int kSettingsApplied = 2563;
inline constexpr int kClearSearchHistory = 1561;
inline constexpr int kSoftKeyUp = 2564;
inline constexpr int kKeyPress = 2565;
inline constexpr int kActivation = 2566;   // 1 active, 0 inactive
inline constexpr int kAnyLoading = 2568;
inline constexpr int kPenReleasedByBar = 2569;
inline constexpr int kDestroyPopupMenu = 2570;
inline constexpr int kViewRectChanged = 2571;
inline constexpr int kTenSecondTick = 2572;
inline constexpr int kForgetLoadJob = 2573;
inline constexpr int kUpdateAnswer = 2574;  // NameValueList*: an update check's answer for the page
inline constexpr int kRelayout = 2575;
inline constexpr int kBarsChanged = 2578;
inline constexpr int kFullScreenLayout = 2576;
inline constexpr int kRepeatedKey = 2577;
inline constexpr int kReleasePen = 2579;
inline constexpr int kPopupDoubleTap = 2580;
inline constexpr int kIsFrameActive = 2581;
inline constexpr int kIsFrameInactive = 2582;
inline constexpr int kSkinChanged = 2583;
inline constexpr int kExitProgram = 2584;
inline constexpr int kMenuKey = 2587;
inline constexpr int kMainMenu = 2593;
inline constexpr int kRunMenuItem = 2588;
inline constexpr int kContextMenu = 2592;
inline constexpr int kToggleTimedRefresh = 2597;
inline constexpr int kLoaderSwitch = 2598;
inline constexpr int kCheckUpdate = 1569;
inline constexpr int kDownloadCheck = 2817;
inline constexpr int kStartDownload = 2818;
inline constexpr int kDownloadsRunning = 2829;
inline constexpr int kFrameDeactivating = 3841;
inline constexpr int kClosePopupMenu = 3842;
inline constexpr int kDialogYes = 3844;
inline constexpr int kDialogCancel = 3845;
inline constexpr int kDialogNo = 3846;
inline constexpr int kSlideNeighbour = 4608;
inline constexpr int kSlideDoneBack = 4609;
inline constexpr int kSlideDoneForward = 4610;
inline constexpr int kPageStepForward = 4613;
inline constexpr int kPageStepBack = 4614;
inline constexpr int kZoomFirst = 4865;
inline constexpr int kZoomLast = 4870;
inline constexpr int kInputPanelChanged = 5380;
inline constexpr int kShowNavigation = 5700;
inline constexpr int kBookmarkDialog = 5895;
inline constexpr int kPreReadDone = 5919;  // argument: a record the UI thread frees
inline constexpr int kFileRequest = 5899;
inline constexpr int kPageInfoDialog = 5918;
inline constexpr int kChoiceBox = 5920;    // answers the chosen button

// The answer of the page stack when it took a finished page.
inline constexpr int kPageTaken = 333;

}  // namespace cmd

// The timer ids of the engine's table.
namespace timer_id {
inline constexpr int kLoadStatus = 103;
inline constexpr int kWindowTick = 104;     // every 1000 ms
inline constexpr int kAnimation = 105;      // every 100 ms
inline constexpr int kWindowListTick = 106; // every 10000 ms
inline constexpr int kSlide = 107;          // every 10 ms during a slide
inline constexpr int kFlick = 108;
inline constexpr int kRepaint = 113;
inline constexpr int kContextMenu = 114;    // one shot
inline constexpr int kPenHold = 115;        // one shot
inline constexpr int kRepaintOnce = 118;    // one shot
}  // namespace timer_id
