// Record files of the profile (the cookie jar, the cache index, the
// service's parameters): written whole or not at all, never through a link.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces a record file whole (native path): the bytes go to "<file>.new",
// made afresh and never through a link, every write checked, synced to the
// disk when `sync`, and renamed over the file only after a good close. A
// failure (a full disk, say) leaves the old file as it was and removes the
// new one. A file that is not a plain file (a link, a folder) is neither
// followed nor replaced: false. `error` (optional) receives the errno of
// the step that failed (0 on success).
bool replaceFile(const std::string& file, std::string_view bytes, bool sync, unsigned mode = 0600,
                 int* error = nullptr);
// Whether an errno says the storage is out of room (no space, over quota,
// past the file-size limit).
bool isSpaceError(int error);
// Whether the native path names a plain file itself (lstat: not a link).
// `exists` (optional) receives whether anything is there at all.
bool isPlainFile(const std::string& file, bool* exists = nullptr);

}  // namespace platform
