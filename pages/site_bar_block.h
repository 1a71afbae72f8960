// The side bar a site's pages ask for with the "show_site_bar" tag: the
// link list the service stored under the key becomes a bar of tabs docked
// beside the page's content (see view/side_bar_view.h).
#pragma once

#include "platform/cstring.h"

class MTypeSet;

// 1 when the page got its bar. Without a stored list the service is asked
// for its parameters (once in the program's run) and the page shows none.
int buildSiteBarBlock(MTypeSet* typeset, const CString& key, const CString& address);
