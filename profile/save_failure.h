// The one word the user gets when a record they kept could not be stored (a
// full disk, a database that refuses the write): what was stored before
// stays, and the box says so.
#pragma once

// `what` names the record, capitalised: u"The bookmarks".
void tellSaveFailed(const char16_t* what);
// The same word from any thread: the box is raised by the UI thread later.
void postSaveFailed(const char16_t* what);
