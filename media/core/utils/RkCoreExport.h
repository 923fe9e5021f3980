// libRkCore.so is built with hidden visibility: a host reaches the core only
// through the few C entry points marked with this macro. Everything else
// (classes, helpers, the platform stand-ins linked in) stays inside the library.
#pragma once

#define RK_CORE_EXPORT __attribute__((visibility("default")))
