/*
 * Keeps one maker function per loader kind in atomic slots, so makers can be registered while load
 * jobs on other threads create loaders.
 */
#include "document/loader_factory.h"

namespace {
std::atomic<MPageLoaderFactory::Maker> makers[MPageLoaderFactory::kKindCount];
std::atomic<bool> errorSwitch{false};

// Guards the array index: kKindCount itself, 3, is refused.
bool valid(MPageLoaderFactory::Kind kind) { return kind >= 0 && kind < MPageLoaderFactory::kKindCount; }
}  // namespace

void MPageLoaderFactory::registerMaker(Kind kind, Maker m) {
    if (valid(kind)) makers[kind].store(m, std::memory_order_release);
}

MPageLoaderFactory::Maker MPageLoaderFactory::maker(Kind kind) {
    return valid(kind) ? makers[kind].load(std::memory_order_acquire) : nullptr;
}

IPageLoader* MPageLoaderFactory::create(Kind kind) {
    // Read once, so a maker taken away meanwhile cannot turn the call into a null one.
    Maker m = maker(kind);
    return m ? m() : nullptr;
}

void MPageLoaderFactory::setErrorPageSwitch(bool on) { errorSwitch.store(on); }
bool MPageLoaderFactory::errorPageSwitch() { return errorSwitch.load(); }
