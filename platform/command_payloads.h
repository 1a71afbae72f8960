// The commands whose argument is the address of an object, with the kind of
// object each takes: whoever lets an argument in from outside the program
// (a script line, an address) checks it here and refuses one of another
// kind, as the handler would take it for the object and follow it.
// Senders and handlers of such a command turn the object into the argument
// and back only through commandArgument / commandObject, which take the
// command as a template argument: a sender that passes another type does
// not compile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi_types.h"

#include "platform/command_ids.h"

// What the argument of a command is. A command missing from
// kCommandPayloads carries a plain integer (kInteger).
enum class Payload : uint8_t {
    kInteger,
    kText,             // const CString*
    kPoint,            // const POINT*
    kRect,             // const RECT*
    kIntegers,         // int*: read ({in, x, y}) or filled
    kByteOut,          // uint8_t* to fill
    kPage,             // MZVPage*, a reference handed over
    kPreReadNotice,    // MPreReadNotice*, handed over
    kDownloadRecord,   // DownloadRecord*
    kRequestList,      // std::vector<MPageRequest>* to fill
    kNameValues,       // const NameValueList*
    kBarItems,         // const MBarItems*
    kFindRequest,      // const MChildBarView::FindRequest*
    kBookmarkEdit,     // MFavEditRequest*
    kSelectList,       // MMultiSelectRecord*
    kSelectListReply,  // const MSelectListReply*
    kFileRequest,      // const MFileRequest*
    kFileAnswer,       // const MFileAnswer*
    kEditorRecord,     // const MEditorRecord*
    kEditClosed,       // const MEditClosedRecord*
    kEditedText,       // const MEditedText*
    kEditSelection,    // const MEditSelectionRecord*
    kEditInsert,       // MEditInsertRecord*
    kEditRequest,      // const MEditRequest*
    kPageInfo,         // const MPageInfoRecord*
    kChoiceBox,        // const MChoiceBox*
    kPopupMenu,        // MPopupMenu*
    kZoomRequest,      // const MPageActionHandler::ZoomRequest*
};

struct CommandPayload {
    int command;
    Payload payload;
    bool mayBeNull;  // 0 stands for "none" (the handler then has its own default)
};

// Every command whose argument is an object, and the object's kind.
inline constexpr CommandPayload kCommandPayloads[] = {
    {cmd::kNewWindow, Payload::kText, true},
    {cmd::kBackgroundWindow, Payload::kText, true},
    {cmd::kOpenInCurrent, Payload::kText, false},
    {cmd::kActivateNamedWindow, Payload::kText, false},
    {cmd::kWindowRequests, Payload::kRequestList, false},
    {cmd::kCurrentWindowIndex, Payload::kIntegers, true},
    {cmd::kCopySelected, Payload::kText, true},
    {cmd::kImageZoom, Payload::kZoomRequest, true},
    {cmd::kSaveImage, Payload::kText, true},
    {cmd::kSavePage, Payload::kText, true},
    {cmd::kPageReady, Payload::kPage, false},
    {cmd::kUpdateAnswer, Payload::kNameValues, false},
    {cmd::kViewRectChanged, Payload::kRect, true},
    {cmd::kPopupDoubleTap, Payload::kPoint, false},
    {cmd::kIsFrameActive, Payload::kByteOut, true},
    {cmd::kBuildContextMenu, Payload::kPoint, true},
    {cmd::kContextMenu, Payload::kPoint, true},
    {cmd::kDownloadCheck, Payload::kDownloadRecord, false},
    {cmd::kStartDownload, Payload::kDownloadRecord, false},
    {cmd::kZoomAtPoint, Payload::kIntegers, true},
    {cmd::kShowNavigation, Payload::kText, true},
    {cmd::kFindText, Payload::kFindRequest, false},
    {cmd::kCopyText, Payload::kText, true},
    {cmd::kEditBookmark, Payload::kBookmarkEdit, false},
    {cmd::kBookmarkResult, Payload::kBookmarkEdit, true},
    {cmd::kSelectList, Payload::kSelectList, false},
    {cmd::kSelectListReply, Payload::kSelectListReply, false},
    {cmd::kFileRequest, Payload::kFileRequest, false},
    {cmd::kFileAnswer, Payload::kFileAnswer, true},
    {cmd::kOpenEditor, Payload::kEditorRecord, false},
    {cmd::kEditClosed, Payload::kEditClosed, false},
    {cmd::kEditChanged, Payload::kEditedText, false},
    {cmd::kClipboardPage, Payload::kEditSelection, true},
    {cmd::kEditInsertAt, Payload::kEditInsert, true},
    {cmd::kEditSetSel, Payload::kEditSelection, true},
    {cmd::kEditInsert, Payload::kText, false},
    {cmd::kSubmitText, Payload::kText, false},
    {cmd::kFullScreenEdit, Payload::kEditRequest, false},
    {cmd::kPageInfoDialog, Payload::kPageInfo, true},
    {cmd::kPreReadDone, Payload::kPreReadNotice, true},
    {cmd::kChoiceBox, Payload::kChoiceBox, false},
    {cmd::kShowPopupMenu, Payload::kPopupMenu, false},
    {cmd::kFindEntry, Payload::kText, true},
    {cmd::kSetBarItems, Payload::kBarItems, false},
};

// The entry of a command; {command, kInteger, true} for a plain integer.
constexpr CommandPayload payloadOf(int command) {
    for (const CommandPayload& p : kCommandPayloads)
        if (p.command == command) return p;
    return {command, Payload::kInteger, true};
}

// The commands that answer a new menu the sender then owns
// (layout/menu_answer.h): a sender that does not show it frees it.
inline constexpr int kMenuAnswerCommands[] = {cmd::kBuildWindowMenu, cmd::kBuildContextMenu, cmd::kSoftKeyMenu};

constexpr bool answersAMenu(int command) {
    for (int c : kMenuAnswerCommands)
        if (c == command) return true;
    return false;
}

class CString;
class MZVPage;
struct MPreReadNotice;
struct DownloadRecord;
class MPageRequest;
class NameValueList;
struct MBarItems;
struct MFavEditRequest;
struct MMultiSelectRecord;
struct MSelectListReply;
struct MFileRequest;
struct MFileAnswer;
struct MEditorRecord;
struct MEditClosedRecord;
struct MEditedText;
struct MEditSelectionRecord;
struct MEditInsertRecord;
struct MEditRequest;
struct MPageInfoRecord;
struct MChoiceBox;
class MPopupMenu;

// The type behind each kind of argument that commandArgument knows. A kind
// whose type is nested in a class of a higher folder (the find and zoom
// requests) is named next to that class, in its header.
template <Payload P>
struct PayloadType;
template <>
struct PayloadType<Payload::kText> {
    using type = const CString;
};
template <>
struct PayloadType<Payload::kPage> {
    using type = MZVPage;
};
template <>
struct PayloadType<Payload::kPreReadNotice> {
    using type = MPreReadNotice;
};
template <>
struct PayloadType<Payload::kPoint> {
    using type = const POINT;
};
template <>
struct PayloadType<Payload::kRect> {
    using type = const RECT;
};
template <>
struct PayloadType<Payload::kIntegers> {
    using type = int;
};
template <>
struct PayloadType<Payload::kByteOut> {
    using type = uint8_t;
};
template <>
struct PayloadType<Payload::kDownloadRecord> {
    using type = DownloadRecord;
};
template <>
struct PayloadType<Payload::kRequestList> {
    using type = std::vector<MPageRequest>;
};
template <>
struct PayloadType<Payload::kNameValues> {
    using type = const NameValueList;
};
template <>
struct PayloadType<Payload::kBarItems> {
    using type = const MBarItems;
};
template <>
struct PayloadType<Payload::kBookmarkEdit> {
    using type = MFavEditRequest;
};
template <>
struct PayloadType<Payload::kSelectList> {
    using type = MMultiSelectRecord;
};
template <>
struct PayloadType<Payload::kSelectListReply> {
    using type = const MSelectListReply;
};
template <>
struct PayloadType<Payload::kFileRequest> {
    using type = const MFileRequest;
};
template <>
struct PayloadType<Payload::kFileAnswer> {
    using type = const MFileAnswer;
};
template <>
struct PayloadType<Payload::kEditorRecord> {
    using type = const MEditorRecord;
};
template <>
struct PayloadType<Payload::kEditClosed> {
    using type = const MEditClosedRecord;
};
template <>
struct PayloadType<Payload::kEditedText> {
    using type = const MEditedText;
};
template <>
struct PayloadType<Payload::kEditSelection> {
    using type = const MEditSelectionRecord;
};
template <>
struct PayloadType<Payload::kEditInsert> {
    using type = MEditInsertRecord;
};
template <>
struct PayloadType<Payload::kEditRequest> {
    using type = const MEditRequest;
};
template <>
struct PayloadType<Payload::kPageInfo> {
    using type = const MPageInfoRecord;
};
template <>
struct PayloadType<Payload::kChoiceBox> {
    using type = const MChoiceBox;
};
template <>
struct PayloadType<Payload::kPopupMenu> {
    using type = MPopupMenu;
};

template <int Command>
using CommandObjectType = typename PayloadType<payloadOf(Command).payload>::type;

// The argument of Command that carries the object (null: none).
template <int Command>
intptr_t commandArgument(CommandObjectType<Command>* object) {
    return reinterpret_cast<intptr_t>(object);
}

// The object an argument of Command carries, null for none. Only the
// arguments a sender made with commandArgument reach a handler: a script
// gives nothing else (its lines are checked against kCommandPayloads).
template <int Command>
CommandObjectType<Command>* commandObject(intptr_t argument) {
    return reinterpret_cast<CommandObjectType<Command>*>(argument);
}
