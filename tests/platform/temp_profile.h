// A temporary profile folder for the platform tests: created under /tmp,
// made the process's profile folder, removed with everything in it at the end.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/temp_dir.h"
#include "platform/files.h"

class TempProfile {
public:
    TempProfile() {
        platform::setProfileFolder(dir_.path());
        mkdir(root().c_str(), 0755);
    }
    const std::string& dir() const { return dir_.path(); }
    std::string root() const { return dir_.path() + "/root"; }

private:
    vtest::TempDir dir_{"vorla-plat"};
};
