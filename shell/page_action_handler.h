// MPageActionHandler: the page actions of the menus, the soft keys and the
// shortcut keys that act on the settings or hand the page's addresses on.
//
// - Image mode (soft key / shortcut): image quality "none" and "normal" in
//   turn, with a notice saying which is now in force.
// - Browse mode Zoom / Adaptive: stored in the settings, which are saved, and
//   the page is refreshed so that it comes back in that mode.
// - Image Zoom: on a page the service rendered, a choice of factor, then the
//   service is asked for the focused picture at that size.
// - Save to the service: the page's, the focused link's and the focused
//   picture's addresses go to the service to be kept.
// - Send page URL: the page's address as the body of a text message.
// - Save as: the focused picture's or link's target is downloaded instead
//   of opened (through the service on pages it rendered).
// Every command answers 1 once taken, also when it only tells the user why
// nothing could be done; without a window it answers -1.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/command_payloads.h"
#include "shell/command_handler.h"

class MZVPage;

class MPageActionHandler : public MCommandHandler {
public:
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

    // The image-zoom argument: a factor above 0 skips the choice; an empty
    // address means the focused picture's.
    struct ZoomRequest {
        int factor = 0;
        CString imageUrl;
    };

    // Whether the page came through the service (fetch modes 1, 3 and 5).
    static bool isProxiedPage(const MZVPage& page);
    // An address to send as it stands: spaces, controls and non-ASCII
    // characters percent-encoded, every other character (escapes included)
    // left alone.
    static CString escapeUnsafe(const CString& url);
    // Whether the address may go out in a text message.
    static bool mayBeSent(const CString& address);

private:
    intptr_t imageMode();
    intptr_t browseMode(int mode, MZoneListener* host);
    intptr_t imageZoom(intptr_t argument, MZVPage* page, MZoneListener* host);
    intptr_t saveToService(MZVPage* page, MZoneListener* host);
    intptr_t sendPageUrl(MZVPage* page, MZoneListener* host);
    intptr_t downloadLink(MZVPage* page, MZoneListener* host);
};

template <>
struct PayloadType<Payload::kZoomRequest> {
    using type = const MPageActionHandler::ZoomRequest;
};
