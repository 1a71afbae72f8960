// Who asked for an address: the user (keys, pen, menus, an address typed or
// given on the command line), one of the program's own pages, a page of the
// service, or any other web page. The shell's door table (url_access) says
// what each may open.
#pragma once

#include <cstdint>

enum class UrlOrigin : uint8_t { kUser, kInternal, kService, kWeb };
