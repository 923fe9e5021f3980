// libRkCommon.so is built with hidden visibility: the other SDK libraries
// reach it only through the classes and functions marked with this macro (the
// log sink, log tags, MD5, the timer interfaces, the serial scheduler and the
// Windows probes). Everything else, and the static libraries linked in, stays
// inside the library; RkCommon.map keeps the rest of the C++ symbols local.
#pragma once

#define RK_COMMON_EXPORT __attribute__((visibility("default")))
