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
    const bool there = !file.empty() && lstat(file.c_str(), &st) == 0;
    if (exists) *exists = there;
    return there && S_ISREG(st.st_mode);
}

bool replaceFile(const std::string& file, std::string_view bytes, bool sync, unsigned mode) {
    bool exists = false;
    if (file.empty() || (!isPlainFile(file, &exists) && exists)) return false;
    const std::string temp = file + ".new";
    unlink(temp.c_str());  // a left-over (or a link put there) is never written through
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode_t(mode)) == 0;  // whatever the umask
    for (size_t put = 0; ok && put < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            put += size_t(n);
    }
    if (ok && sync) ok = fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace platform
