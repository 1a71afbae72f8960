// The tool and bar toggles of the settings record, the animation setting
// and the application's activation.
#include "shell/tool_handler.h"

#include "platform/command_ids.h"
#include "platform/ui.h"
#include "profile/user_settings.h"
#include "shell/chrome.h"
#include "shell/ui_app.h"
#include "view/view_engine.h"

using tools::redraw;
using tools::send;

namespace {

void toggleSetting(int id, MZoneListener* host) {
    MUserSettings& s = MUserSettings::instance();
    UserSettingsFields f = s.fields();
    bool save = true, relayout = false;
    switch (id) {
    case cmd::kToggleToolBarLayout:
        f.toolBar ^= 1;
        relayout = true;
        break;
    case cmd::kToggleWindowBar:
        f.windowBar ^= 1;
        relayout = true;
        break;
    case cmd::kToggleMenuBar: f.menuBar ^= 1; break;
    case cmd::kToggleToolBar: f.toolBar ^= 1; break;
    case cmd::kToggleBars:
        f.menuBar = f.toolBar = (f.menuBar == 0 && f.toolBar == 0) ? 1 : 0;
        save = false;
        break;
    case cmd::kTogglePenSelect: f.penSelectOff ^= 1; break;
    default: return;
    }
    s.setFields(f);
    if (save) s.save();
    if (relayout)
        send(host, cmd::kRelayout, 0);
    else
        MChrome::instance().postChromeUpdate();  // every bar draws the new setting
    redraw(host);
}

}  // namespace

intptr_t MSettingTools::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kToggleToolBarLayout:
    case cmd::kToggleWindowBar:
    case cmd::kToggleMenuBar:
    case cmd::kToggleToolBar:
    case cmd::kToggleBars:
    case cmd::kTogglePenSelect: toggleSetting(id, host); return 1;
    case cmd::kPenSelectAndReload:
        // Pen selection on or off, then the page that shows it rebuilds.
        send(host, cmd::kTogglePenSelect, 0);
        tools::open(host, CString(u"ext:script:reloadtoolbar"));
        return 1;
    case cmd::kActivation:
        // Active again: the animations go on; inactive: the engine's timers
        // stop. A page slide under way is left to end: stopped half-way it
        // would keep the view sliding, and every tap refused, for good.
        // Later handlers hear of it too.
        // The pages' own animated redraw stops with the application's.
        if (argument) {
            send(host, cmd::kAnimationSetting, argument);
        } else {
            IViewEngine::holdAnimations(true);
            for (int timer : {timer_id::kAnimation, timer_id::kLoadStatus, 110, timer_id::kFlick})
                MUIApp::instance().killTimer(uintptr_t(timer));
        }
        return -1;
    case cmd::kAnimationSetting:
        // "Disable GIF animation" holds the pages' animated redraw too.
        if (MUserSettings::instance().fields().egf == 0) {
            IViewEngine::holdAnimations(false);
            MUIApp::instance().setTimer(uintptr_t(timer_id::kAnimation), 100, 0);
        } else {
            IViewEngine::holdAnimations(true);
            MUIApp::instance().killTimer(uintptr_t(timer_id::kAnimation));
        }
        return 1;
    default: return -1;
    }
}
