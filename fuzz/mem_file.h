// An in-memory file for targets whose parser reads from a path: the input
// goes into a memfd reached through /proc/self/fd, so no run writes a file
// on disk and every input replaces the previous one whole.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

class FuzzMemFile {
public:
    FuzzMemFile() : fd_(memfd_create("fuzz-input", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    ~FuzzMemFile() {
        if (fd_ >= 0) close(fd_);
    }
    // Replaces the contents; false when the memfd is unusable.
    bool set(const void* data, size_t size) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
        const char* p = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, p + done, size - done, off_t(done));
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    const std::string& path() const { return path_; }

private:
    int fd_;
    std::string path_;
};
