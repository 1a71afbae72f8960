/*
 * Loads a library through dlopen on demand and hands out its symbols.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

bool SharedLibrary::open(std::string* error) {
    // A failed round is final too: later calls run no dlopen and report the stored reason, which
    // is that of the last name tried.
    std::call_once(once_, [this] {
        for (const std::string& name : names_) {
            handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_) return;
            const char* why = dlerror();
            error_ = why ? why : "cannot load " + name;
        }
    });
    if (!handle_ && error) *error = error_;
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace platform
