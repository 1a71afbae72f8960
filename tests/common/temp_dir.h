// A temporary folder for one test or peer, removed with everything in it
// when the object goes away (unless VORLA_KEEP_TEMP is set in the
// environment, which helps when reading a failed peer's logs).
#pragma once

#include <string>

namespace vtest {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vorla-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace vtest
