// Every test program keeps its profile in a folder of its own, made fresh
// when the program starts and removed when it ends: the in-process browser
// never writes the user's profile, and settings one test saved (a toggled
// pen mode, say) cannot reach the tests that run after it. Fixtures that
// want a particular folder still set it themselves.
//
// The tools the tests start by name (python3 with the modules
// scripts/install-deps installs, bash, the peers) are the system's: its
// folders come first in PATH. A version manager's shim earlier in PATH
// starts a python3 of another installation, which lacks those modules, and
// takes seconds to do it on a loaded machine, for every peer and oracle.
// ImageMagick, the pictures' oracle, works on one thread: its worker
// threads spin for each other, and on a machine whose cores the suites
// already share that made each picture take seconds.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

class OwnProfile {
public:
    OwnProfile() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorla-test-profile-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return;
        folder_ = name.data();
        owner_ = getpid();
        platform::setProfileFolder(folder_);
    }
    ~OwnProfile() {
        // A forked child that exits normally must not take the parent's folder.
        if (folder_.empty() || getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    OwnProfile(const OwnProfile&) = delete;
    OwnProfile& operator=(const OwnProfile&) = delete;

private:
    std::string folder_;
    pid_t owner_ = 0;
};

struct SystemToolsFirst {
    SystemToolsFirst() {
        const char* path = std::getenv("PATH");
        const std::string rest = path && *path ? std::string(":") + path : "";
        setenv("PATH", ("/usr/sbin:/usr/bin:/sbin:/bin" + rest).c_str(), 1);
        setenv("MAGICK_THREAD_LIMIT", "1", 0);
    }
};

const SystemToolsFirst g_systemToolsFirst;
const OwnProfile g_ownProfile;

}  // namespace
