// The road from a loaded page to the visit history (profile/history_list.h),
// which knows nothing of page requests.
#pragma once

class MHistoryList;
class MPageRequest;

// Offers a loaded page to the visit history: skipped when its request keeps
// no history, has an empty or "ext:" address, or names a "javascript"
// address.
void addPageToHistory(MHistoryList& history, const MPageRequest& request);
