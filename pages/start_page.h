// The start page and its blocks.
//
// Pages the program trusts (its own start page file, and pages that came
// through the service) carry "zvf" elements that ask for locally built
// pieces: handlePageTag takes a tag's type and value, createPageBlock a
// block by name. The blocks: the logo, the address and search boxes, the
// newest history rows, the version line, collapsible sections and a timed
// jump. "ext:page:homepage" (MHomePage) composes the same blocks without
// any page file.
//
// On any other page a "zvf" element shows nothing, and a timed jump opens
// only an http or https address: a fetched page must not open the
// program's own addresses (calls, messages, downloads) without a tap.
#pragma once

#include <memory>

#include "document/element_handler.h"
#include "shell/local_page.h"

class MTypeSet;

// 1 when handled; see the table in start_page.cpp.
int handlePageTag(MTypeSet* typeset, const CString& type, const CString& value);
// 1 for a known block name (also for the ones that emit nothing).
int createPageBlock(MTypeSet* typeset, const CString& name);
// The "Search more resources" row for the engines of the parameter `key`
// ("sl_start_search" when that is missing), with the first engine's icon.
void buildSearchBlock(MTypeSet* typeset, const CString& key);
// The newest ten history rows, and "More..." when there are more.
void buildHistoryBlock(MTypeSet* typeset);
// The product and version lines.
void formatVersionText(MTypeSet* typeset);

// The version texts of the line.
inline constexpr const char16_t* kProductWord = u"vorla";
inline constexpr const char16_t* kShortVersion = u"1.0";
inline constexpr const char16_t* kFullVersion = u"1.0.0.27";
inline constexpr const char16_t* kPlatformWord = u"linux";
inline constexpr const char16_t* kBuildNumber = u"20261212";

// The page-tag handler the markup loader asks; registers itself.
class MStartPageTags : public IPageTagHandler {
public:
    int handlePageTag(MTypeSet* typeset, const CString& type, const CString& value) override;
    bool trustsPage(const MPageRequest& request, const CString& responseUrl) override;

    // The start page's file (a native path); its "file://" address is trusted.
    static void setStartPageFile(const std::string& nativePath);
    static std::string startPageFile();
    // What command 513 opens: the start page file when it exists, else
    // "ext:page:homepage".
    static CString startPageAddress();
    static void install();
};

// A timed jump: after its delay (ms, counted down by the page's tick) it
// opens its address once.
class JumpTimerRecord : public IScriptAction {
public:
    JumpTimerRecord(int delayMs, const CString& url) : remaining(delayMs), url(url) {}
    int remaining;
    CString url;

protected:
    int handleNotify(int elapsed, MZoneListener* sink) override;
};

// "ext:page:homepage".
class MHomePage : public MLocalPage {
protected:
    int onScript(const CString& url, MZoneListener* host) override { return (void)url, (void)host, -1; }
    void buildPage(MTypeSet* typeset) override;
};
