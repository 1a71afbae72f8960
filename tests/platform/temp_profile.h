// A temporary profile folder for the platform tests: created under /tmp,
// made the process's profile folder, removed with everything in it at the end.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

class TempProfile {
public:
    TempProfile() {
        char tmpl[] = "/tmp/vorla-plat-XXXXXX";
        char* d = mkdtemp(tmpl);
        dir_ = d ? d : "";
        platform::setProfileFolder(dir_);
        std::string root = dir_ + "/root";
        mkdir(root.c_str(), 0755);
    }
    ~TempProfile() {
        if (!dir_.empty())
            nftw(dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    const std::string& dir() const { return dir_; }
    std::string root() const { return dir_ + "/root"; }

private:
    std::string dir_;
};
