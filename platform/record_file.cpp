// Record files written whole (see record_file.h).
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool isPlainFile(const std::string& file, bool* exists) {
    struct stat st;
    // An empty path or any lstat failure counts as nothing there, so both the result and `exists`
    // are false.
    const bool there = !file.empty() && lstat(file.c_str(), &st) == 0;
    if (exists) *exists = there;
    return there && S_ISREG(st.st_mode);
}

bool isSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool replaceFile(const std::string& file, std::string_view bytes, bool sync, unsigned mode, int* error) {
    int failed = 0;  // the first step's errno
    auto check = [&failed](bool ok) {
        // Later failures, such as a bad close after a bad write, keep the first errno; EIO stands
        // in when errno is 0.
        if (!ok && failed == 0) failed = errno ? errno : EIO;
        return ok;
    };
    if (error) *error = 0;
    bool exists = false;
    // A missing file passes, since `exists` is then false too, and the rename creates it.
    if (file.empty() || (!isPlainFile(file, &exists) && exists)) {
        if (error) *error = file.empty() ? ENOENT : EEXIST;
        return false;
    }
    const std::string temp = file + ".new";
    unlink(temp.c_str());  // a left-over (or a link put there) is never written through
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (!check(fd >= 0)) {
        if (error) *error = failed;
        return false;
    }
    bool ok = check(fchmod(fd, mode_t(mode)) == 0);  // whatever the umask
    // A write may take only part: of 10 bytes with 4 taken, `put` becomes 4 and the next call
    // offers the other 6.
    for (size_t put = 0; ok && put < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // nothing taken: no room
        if (n <= 0)
            ok = check(false);
        else
            put += size_t(n);
    }
    if (ok && sync) ok = check(fsync(fd) == 0);
    // The close comes before `&& ok` so that the descriptor is released even after an earlier
    // failure.
    ok = check(::close(fd) == 0) && ok;
    // Both names share a folder, so the rename swaps the file in one step.
    ok = ok && check(rename(temp.c_str(), file.c_str()) == 0);
    if (!ok) unlink(temp.c_str());
    if (error) *error = ok ? 0 : failed;
    return ok;
}

}  // namespace platform
