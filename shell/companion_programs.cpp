/*
 * Starts other programs for the browser: the desktop's file opener and two companions whose
 * folders come from the registry. For a companion, homePath reads the folder, companionProgram
 * makes a native file path of it, and start checks that file and spawns it with one argument. A
 * missing setting travels through these steps as an empty path, and callers see a failure as false
 * or an empty string.
 */
#include "shell/companion_programs.h"

#include "platform/files.h"
#include "platform/process.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "shell/ui_app.h"

namespace {

bool homePath(const char16_t* key, CString& out) {
    out.Empty();
    MRegKey reg;
    // The size is asked first, so an overlong value is refused before it is read; the limit counts
    // bytes, not characters.
    if (!reg.create(key) || reg.valueSize(CString(u"HOMEPATH")) > kMaxHomePathBytes) return false;
    return reg.getString(CString(u"HOMEPATH"), out) && !out.IsEmpty();
}

bool start(const std::string& program, const CString& argument) {
    if (!platform::isExecutableFile(program)) return false;
    // The argument is a page's text: after "--" it can never be an option.
    const bool started = platform::spawnDetached({program, "--", argument.toUtf8()});
    if (!started) MLog::instance()->printf(u"[programs] could not start %s\n", CString::fromUtf8(program));
    return started;
}

}  // namespace

bool shellOpenFile(const CString& path, bool quiet) {
    const std::string native = platform::nativePath(path);
    const bool started = !native.empty() && platform::spawnDetached({platform::fileOpener(), native});
    if (!started && !quiet)
        AppMessageBox(CString(u"No program opens this file: install xdg-utils or name one in VORLA_OPENER"),
                      CString(u"Tips"), BoxKind::kOk);
    return started;
}

std::string companionProgram(const char16_t* key, const char16_t* program) {
    CString folder;
    if (!homePath(key, folder)) return std::string();
    std::string native = platform::nativePath(folder);
    if (native.empty()) return std::string();
    // The folder may be written with or without its closing slash: "/opt/p" and "/opt/p/" both
    // lead to "/opt/p/" plus the program name.
    if (native.back() != '/') native += '/';
    return native + CString(program).toUtf8();
}

bool getPlayerFolder(CString& out) { return homePath(kPlayerKey, out); }

bool isMediaPlayerInstalled() { return platform::isExecutableFile(companionProgram(kPlayerKey, kPlayerProgram)); }

bool launchMediaPlayer(const CString& url) { return start(companionProgram(kPlayerKey, kPlayerProgram), url); }

bool getDesktopFolder(CString& out) { return homePath(kDesktopKey, out); }

bool launchDesktopCompanion(const CString& commandLine) {
    return start(companionProgram(kDesktopKey, kDesktopProgram), commandLine);
}
