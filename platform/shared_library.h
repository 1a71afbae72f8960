// A shared library opened when first needed rather than at start-up, and
// the functions looked up in it. Large optional dependencies (the display
// library, the transport library) go through this, so a run that never
// needs them never maps them and all they pull in.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SharedLibrary {
public:
    // The first of `names` that opens (e.g. "libfoo.so.1"); opened at most
    // once, on the first call to open(). The library stays loaded until the
    // process ends: code in it may run until then (atexit handlers).
    explicit SharedLibrary(std::initializer_list<const char*> names);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // True when the library is (now) loaded; otherwise the loader's reason.
    bool open(std::string* error = nullptr);
    // The address of a function in the opened library, or null.
    void* symbol(const char* name) const;
    // Fills *fn with the named function; false when it is missing.
    template <class Fn>
    bool find(const char* name, Fn* fn) const {
        *fn = reinterpret_cast<Fn>(symbol(name));
        return *fn != nullptr;
    }

private:
    std::vector<std::string> names_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
