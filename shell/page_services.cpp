/*
 * Keeps the installed services in an atomic pointer; while it is null, the default object g_none
 * answers.
 */
#include "shell/page_services.h"

#include <atomic>

namespace {
IPageServices g_none;
std::atomic<IPageServices*> g_installed{nullptr};
}  // namespace

IPageServices& IPageServices::instance() {
    IPageServices* s = g_installed.load();
    return s ? *s : g_none;
}

void IPageServices::install(IPageServices* services) { g_installed = services; }
